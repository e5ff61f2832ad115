#include "korvala/ui/practice/ScoreTexts.hpp"

#include <QLocale>
#include <cmath>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

QString withNumber(const QString& number) {
    return localised("%lld out of 5").replace(QStringLiteral("%lld"), number);
}

}  // namespace

std::optional<long long> roundedWhole(double value) noexcept {
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<long long>(rounded);
}

QString oneDecimalText(double value, const std::string& locale) {
    return QLocale(QString::fromStdString(locale)).toString(value, 'f', 1);
}

QString outOfFiveText(double value, const std::string& locale) {
    const auto whole = roundedWhole(value);
    if (!whole)
        return withNumber(groupedNumber(0, locale));
    if (static_cast<double>(*whole) == value)
        return withNumber(groupedNumber(*whole, locale));
    return withNumber(oneDecimalText(value, locale));
}

}  // namespace korvala::ui
