/*
 * Formats numbers, counts, dates, byte sizes and shortcuts as text for the learner, with ICU doing
 * the locale's work and Qt strings coming out. Most functions take the locale as an argument, and
 * learnerLocale supplies one from Qt's default. Where ICU fails to build a formatter, plural rules
 * or a pattern, the functions fall back to something plainer instead of reporting an error.
 */
#include "korvala/ui/text/Texts.hpp"

#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <memory>

#include "korvala/platform/Calendar.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

// Both types hold UTF-16, so length() counts the units QString expects. The text is copied, so the
// ICU string may go away afterwards.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::unique_ptr<icu::NumberFormat> numberFormat(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), status));
    // Null tells the caller to fall back to Qt's own plain digits.
    if (U_FAILURE(status))
        return nullptr;
    format->setGroupingUsed(true);
    return format;
}

QString pluralCategory(std::int64_t count, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(locale.c_str()), status));
    // Without rules the English split is used: 1 is "one", everything else "other".
    if (U_FAILURE(status) || !rules)
        return count == 1 ? QStringLiteral("one") : QStringLiteral("other");
    return fromIcu(rules->select(static_cast<double>(count)));
}

// "^[%lld sign](inflect: true)" in English, without a table entry.
QString agreeInEnglish(const QString& key, bool singular) {
    static const QRegularExpression markup(QStringLiteral(R"(\^\[([^\]]*)\]\(inflect: true\))"));
    QString text = key;
    // Each pass replaces one marked phrase with its bare text, so the loop ends once no markup is
    // left. For a plural, "^[%lld sign](inflect: true)" becomes "%lld signs"; a phrase already
    // ending in s is unchanged.
    for (;;) {
        const auto match = markup.match(text);
        if (!match.hasMatch())
            return text;
        QString phrase = match.captured(1);
        if (!singular && !phrase.endsWith(QLatin1Char('s')))
            phrase += QLatin1Char('s');
        text.replace(match.capturedStart(), match.capturedLength(), phrase);
    }
}

}  // namespace

std::string learnerLocale() {
    const QLocale locale;
    // The C locale stands for no learner's language, so New Zealand English replaces it.
    if (locale.language() == QLocale::C)
        return "en_NZ";
    return locale.name().toStdString();
}

platform::Calendar learnerCalendar(const std::string& locale) {
    // The calendar reads the machine's zone itself: an id from elsewhere (Qt's, say) may be a
    // POSIX rule that no zone table knows.
    return platform::Calendar::local(locale);
}

QString groupedNumber(std::int64_t number, const std::string& locale) {
    auto format = numberFormat(locale);
    if (!format)
        return QString::number(number);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(number), text);
    return fromIcu(text);
}

QString countText(const QString& key, std::int64_t count, const std::string& locale) {
    const QString category = pluralCategory(count, locale);
    // A plural form from the bundle wins; a missing or empty one falls back to the marked English
    // key. The number goes in last, so 1234 with a "sign" key gives "1,234 signs" in English.
    QString text = ModuleBundle::shared().pluralForm(key, category).value_or(QString());
    if (text.isEmpty())
        text = agreeInEnglish(ModuleBundle::shared().localised(key), count == 1);
    return text.replace(QStringLiteral("%lld"), groupedNumber(count, locale));
}

QString dateText(std::chrono::sys_seconds instant, std::string_view skeleton,
                 const std::string& locale, const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    // The skeleton itself serves as the pattern if the generator fails. Otherwise ICU arranges its
    // fields for the locale: "dMMMM" may become "d MMMM" or "MMMM d".
    std::string pattern(skeleton);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best =
            generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                          skeleton.data(), static_cast<int32_t>(skeleton.size()))),
                                      status);
        if (U_SUCCESS(status)) {
            pattern.clear();
            best.toUTF8String(pattern);
        }
    }
    const platform::Calendar calendar =
        timeZone.empty() ? learnerCalendar(locale) : platform::Calendar::orLocal(timeZone, locale);
    return QString::fromStdString(calendar.format(instant, pattern));
}

QString byteCountText(std::int64_t bytes, const std::string& locale) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    struct Unit {
        const char* name;
        int fractionDigits;
    };
    static constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2},
                                     {"TB", 2}, {"PB", 2}, {"EB", 2}};
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        const QString number = groupedNumber(bytes, locale);
        return number + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    int unit = 0;
    double value = static_cast<double>(bytes) / 1000.0;
    // For example, 999,500 bytes is 999.5 KB, which would show as 1000 KB, so it moves up to
    // 0.9995 MB and prints as "1 MB".
    while (unit + 1 < static_cast<int>(std::size(units))) {
        // Move up while the value, rounded as the unit shows it, reaches 1000.
        const double shown =
            std::round(std::fabs(value) * std::pow(10, units[unit].fractionDigits)) /
            std::pow(10, units[unit].fractionDigits);
        if (shown < 1000)
            break;
        value /= 1000.0;
        ++unit;
    }
    auto format = numberFormat(locale);
    if (!format)
        return QString::number(value, 'f', units[unit].fractionDigits) + QLatin1Char(' ') +
               QLatin1String(units[unit].name);
    // With no minimum, 2.0 MB prints as "2 MB". Half-up matches the rounding in the loop above;
    // ICU's default of half-even would show 1.25 MB as 1.2.
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(units[unit].fractionDigits);
    format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
    icu::UnicodeString text;
    format->format(value, text);
    return fromIcu(text) + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

QString shortcutText(const QKeySequence& shortcut) {
    return shortcut.toString(QKeySequence::NativeText);
}

QString withShortcut(const QString& help, const QKeySequence& shortcut) {
    const QString keys = shortcutText(shortcut);
    // An empty sequence gives no keys, so the help stands alone without empty brackets.
    return keys.isEmpty() ? help : help + QStringLiteral(" (") + keys + QLatin1Char(')');
}

}  // namespace korvala::ui
