/*
 * Converts between instants and clock fields or text in one time zone and locale, using ICU. Each
 * calendar object holds one `Impl` with an ICU calendar, a cache of formatters and a mutex. The
 * public methods that use the ICU objects take that mutex, directly or through another public
 * method, then call the `Impl` helpers, which expect it to be held. The mutex is not recursive, so
 * a method holding it must use those helpers and not another locking method of the same object.
 * The zone comes either from a known id or from the machine, where a `TZ` rule is matched by
 * comparing clock offsets.
 */
#include "korvala/platform/Calendar.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace korvala::platform {

using std::chrono::sys_seconds;

namespace {

UDate toUDate(sys_seconds instant) {
    return static_cast<UDate>(instant.time_since_epoch().count()) * 1000.0;
}

// A `UDate` counts milliseconds as a double. Rounding down, not towards zero, keeps instants
// before 1970 in the second that contains them: -1500 ms becomes -2 s, not -1 s.
sys_seconds fromUDate(UDate date) {
    return sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(std::floor(date / 1000.0))}};
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Builds the date without checking it, so 30 February passes through here; `instantOf` asks `ok()`
// before using the result.
std::chrono::year_month_day civil(const Calendar::DateTime& clock) {
    return std::chrono::year{clock.year} / std::chrono::month{static_cast<unsigned>(clock.month)} /
           std::chrono::day{static_cast<unsigned>(clock.day)};
}

// For an id it cannot resolve, ICU returns a placeholder zone and not null, so a null check alone
// would let a misspelt id behave like GMT.
bool isUnknown(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    return zone.getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

std::string idOf(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    return utf8(zone.getID(id));
}

// The zone of a known id; throws for one ICU does not know.
std::unique_ptr<icu::TimeZone> knownZone(std::string_view zone) {
    std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(unicode(zone)));
    if (!timeZone || isUnknown(*timeZone))
        throw std::invalid_argument("unknown time zone: " + std::string(zone));
    return timeZone;
}

// The offset from UTC the C library gives the machine's clock at `instant`, in milliseconds. It
// follows every form `TZ` takes, POSIX rules included.
std::optional<std::int32_t> machineOffset(std::time_t instant) {
    std::tm clock{};
    if (!localtime_r(&instant, &clock))
        return std::nullopt;
    return static_cast<std::int32_t>(clock.tm_gmtoff * 1000);
}

// Whether `zone` keeps the machine's clock over the year from `from`, sampled every fortnight.
bool keepsMachineClock(const icu::TimeZone& zone, std::time_t from) {
    // 27 samples, 14 days apart, span 364 days, enough to meet both halves of a yearly
    // daylight-saving cycle. A zone that differs only between two samples still passes.
    constexpr std::time_t fortnight = 14 * 24 * 3600;
    for (int i = 0; i <= 26; ++i) {
        const std::time_t at = from + i * fortnight;
        const auto expected = machineOffset(at);
        std::int32_t raw = 0;
        std::int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        // `false` says the time given is UTC, not local. Only the sum of the two offsets is
        // compared, because the C library's figure already includes daylight saving.
        zone.getOffset(static_cast<UDate>(at) * 1000.0, false, raw, dst, status);
        if (!expected || U_FAILURE(status) || raw + dst != *expected)
            return false;
    }
    return true;
}

// A zone for a `TZ` that holds a POSIX rule ICU does not read itself
// ("NZST-12NZDT,M9.5.0,M4.1.0/3"): ICU's own reading when it keeps the machine's clock, else the
// first zone of the same standard offset that does, else that standard offset alone.
std::unique_ptr<icu::TimeZone> zoneOfRule(std::unique_ptr<icu::TimeZone> detected) {
    const std::time_t now = std::time(nullptr);
    if (detected && !isUnknown(*detected) && keepsMachineClock(*detected, now))
        return detected;
    // The C library's `timezone` counts seconds west of UTC, hence the minus: for "NZST-12" it is
    // -43200, giving +43200000 ms. It is set by `tzset`, which `localZone` calls first.
    const auto standard = static_cast<std::int32_t>(-timezone * 1000);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL, nullptr, &standard, status));
    if (U_SUCCESS(status) && ids) {
        while (const icu::UnicodeString* id = ids->snext(status)) {
            if (U_FAILURE(status))
                break;
            std::unique_ptr<icu::TimeZone> candidate(icu::TimeZone::createTimeZone(*id));
            if (candidate && !isUnknown(*candidate) && keepsMachineClock(*candidate, now))
                return candidate;
        }
    }
    // Last resort, with no daylight saving. A standard offset of -12600000 ms is 210 minutes,
    // which gives "GMT-03:30".
    const int minutes = std::abs(standard) / 60000;
    const std::string offset = std::string(standard < 0 ? "GMT-" : "GMT+") +
                               (minutes / 60 < 10 ? "0" : "") + std::to_string(minutes / 60) + ":" +
                               (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(offset)));
}

// The machine's zone as ICU detects it (read afresh, so a changed `TZ` counts), else UTC. A `TZ`
// that no zone table names is a POSIX rule, which the C library follows and ICU may not.
std::unique_ptr<icu::TimeZone> localZone() {
    ::tzset();
    std::unique_ptr<icu::TimeZone> detected(icu::TimeZone::detectHostTimeZone());
    if (const char* setting = std::getenv("TZ"); setting && *setting) {
        std::string_view rule = setting;
        // `TZ` may start with a colon, which is not part of the zone's id: ":Pacific/Auckland" is
        // looked up as "Pacific/Auckland". A lone ":" leaves an empty rule, and the detected zone
        // is then kept.
        if (rule.front() == ':')
            rule.remove_prefix(1);
        std::unique_ptr<icu::TimeZone> named(icu::TimeZone::createTimeZone(unicode(rule)));
        if (!rule.empty() && (!named || isUnknown(*named)))
            detected = zoneOfRule(std::move(detected));
    }
    if (detected && !isUnknown(*detected) && !idOf(*detected).empty())
        return detected;
    // ICU owns the object `getGMT` returns, so the caller gets a clone it may delete.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
}

}  // namespace

// The state behind one calendar. `locale` is built from `localeName`, so their declaration order
// matters. `zoneId`, `localeName` and `locale` do not change after construction, and can be read
// without the mutex.
struct Calendar::Impl {
    std::string zoneId;
    std::string localeName;
    icu::Locale locale;
    std::mutex mutex;  // ICU calendars and formatters are not safe to share between threads
    std::unique_ptr<icu::Calendar> calendar;
    // Keyed by pattern and kept for the calendar's life, so each distinct pattern adds an entry.
    // `std::less<>` lets a `string_view` be looked up without building a string.
    std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formatters;

    // Passes the caller's spelling of the id along, so `timeZoneId` returns what was asked for and
    // not what ICU calls the zone.
    Impl(std::string_view zone, std::string_view localeText)
        : Impl(knownZone(zone), localeText, zone) {}

    // `zone` is a zone ICU made (a known id, or the machine's zone as detected).
    Impl(std::unique_ptr<icu::TimeZone> zone, std::string_view localeText,
         std::optional<std::string_view> id = std::nullopt)
        : zoneId(id ? std::string(*id) : idOf(*zone)),
          localeName(localeText),
          locale(icu::Locale::createFromName(localeName.c_str())) {
        std::unique_ptr<icu::TimeZone> timeZone = std::move(zone);
        UErrorCode status = U_ZERO_ERROR;
        // The ICU calendar takes ownership of the zone, hence `release`. A failure here throws
        // `runtime_error`, which `orLocal` does not catch.
        calendar = std::make_unique<icu::GregorianCalendar>(timeZone.release(), locale, status);
        if (U_FAILURE(status))
            throw std::runtime_error("cannot create calendar for " + zoneId);
        // Across a daylight-saving gap take the next clock time that exists; of a repeated hour
        // take the first occurrence.
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        // ICU honours the skipped-time option above only in a lenient calendar. In Auckland, 02:30
        // on the day clocks go forward then resolves to 03:00.
        calendar->setLenient(true);
    }

    // Returns the cached formatter for `pattern`, making it on first use; a pattern ICU rejects
    // throws and is not cached. The mutex must stay held while the reference is used, since
    // formatting and parsing change the formatter.
    icu::SimpleDateFormat& formatter(std::string_view pattern) {
        auto it = formatters.find(pattern);
        if (it != formatters.end())
            return *it->second;
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), locale, status);
        if (U_FAILURE(status))
            throw std::invalid_argument("bad date pattern: " + std::string(pattern));
        // The formatter gets its own copy of the calendar, so using it leaves the shared one
        // alone. Strictness is set afterwards because it applies to the calendar the formatter
        // then holds; it makes `parse` refuse a date such as 30 February.
        made->setCalendar(*calendar);
        made->setLenient(false);
        return *formatters.emplace(std::string(pattern), std::move(made)).first->second;
    }

    // Moves the shared calendar to `instant` and reads its fields there. ICU counts months from 0,
    // hence the + 1.
    DateTime fieldsAt(sys_seconds instant) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(instant), status);
        DateTime out;
        out.year = calendar->get(UCAL_EXTENDED_YEAR, status);
        out.month = calendar->get(UCAL_MONTH, status) + 1;
        out.day = calendar->get(UCAL_DATE, status);
        out.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
        out.minute = calendar->get(UCAL_MINUTE, status);
        out.second = calendar->get(UCAL_SECOND, status);
        return out;
    }

    // Turns clock fields into an instant. The ranges are checked first because the lenient
    // calendar would roll 30 February over into March. A time inside a daylight-saving gap is not
    // refused but moved to the next one that exists.
    std::optional<sys_seconds> instantOf(const DateTime& clock) {
        if (clock.hour < 0 || clock.hour > 23 || clock.minute < 0 || clock.minute > 59 ||
            clock.second < 0 || clock.second > 59 || !civil(clock).ok()) {
            return std::nullopt;
        }
        // The shared calendar still holds fields from its last use, which could otherwise take
        // part in working out the date.
        calendar->clear();
        calendar->set(UCAL_EXTENDED_YEAR, clock.year);
        calendar->set(UCAL_MONTH, clock.month - 1);
        calendar->set(UCAL_DATE, clock.day);
        calendar->set(UCAL_HOUR_OF_DAY, clock.hour);
        calendar->set(UCAL_MINUTE, clock.minute);
        calendar->set(UCAL_SECOND, clock.second);
        calendar->set(UCAL_MILLISECOND, 0);
        UErrorCode status = U_ZERO_ERROR;
        UDate date = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return fromUDate(date);
    }
};

Calendar::Calendar(std::string_view timeZoneId, std::string_view locale)
    : impl_(std::make_unique<Impl>(timeZoneId, locale)) {}

Calendar::~Calendar() = default;

// The copy has its own mutex, ICU calendar and empty formatter cache. The zone is cloned, not
// looked up again by id, so a zone detected from the machine is carried over as it is.
Calendar::Calendar(const Calendar& other)
    : impl_(std::make_unique<Impl>(
          std::unique_ptr<icu::TimeZone>(other.impl_->calendar->getTimeZone().clone()),
          other.impl_->localeName, other.impl_->zoneId)) {}

Calendar::Calendar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Calendar Calendar::local(std::string_view locale) {
    return Calendar(std::make_unique<Impl>(localZone(), locale));
}

// Falls back to the machine's zone only when the id is unknown; other exceptions pass through.
Calendar Calendar::orLocal(std::string_view timeZoneId, std::string_view locale) {
    try {
        return Calendar(timeZoneId, locale);
    } catch (const std::invalid_argument&) {
        return local(locale);
    }
}

// Made on first use and shared by all callers; the language makes that first use thread-safe, and
// the mutex inside covers the later ones.
const Calendar& Calendar::newZealand() {
    static const Calendar calendar("Pacific/Auckland", "en_NZ");
    return calendar;
}

const std::string& Calendar::timeZoneId() const noexcept {
    return impl_->zoneId;
}
const std::string& Calendar::locale() const noexcept {
    return impl_->localeName;
}

Calendar::DateTime Calendar::dateTime(sys_seconds instant) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->fieldsAt(instant);
}

std::optional<sys_seconds> Calendar::instant(const DateTime& clock) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->instantOf(clock);
}

std::string Calendar::format(sys_seconds instant, std::string_view pattern) const {
    std::lock_guard lock(impl_->mutex);
    icu::UnicodeString out;
    impl_->formatter(pattern).format(toUDate(instant), out);
    return utf8(out);
}

std::optional<sys_seconds> Calendar::parse(std::string_view text, std::string_view pattern) const {
    std::lock_guard lock(impl_->mutex);
    const icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    UDate date = impl_->formatter(pattern).parse(input, position);
    // The pattern must consume the whole text: "2024-05-06x" read with "yyyy-MM-dd" stops at 10 of
    // 11 and gives nothing.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || input.isEmpty()) {
        return std::nullopt;
    }
    return fromUDate(date);
}

// Where the clock skips midnight, the result is the first time that exists on that date, for
// example 01:00.
sys_seconds Calendar::startOfDay(sys_seconds instant) const {
    std::lock_guard lock(impl_->mutex);
    DateTime clock = impl_->fieldsAt(instant);
    clock.hour = clock.minute = clock.second = 0;
    return impl_->instantOf(clock).value_or(instant);
}

// Steps by calendar date and keeps the clock time, so one day may be 23 or 25 hours across a
// daylight-saving change.
std::optional<sys_seconds> Calendar::addingDays(sys_seconds instant, int days) const {
    std::lock_guard lock(impl_->mutex);
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(instant), status);
    impl_->calendar->add(UCAL_DATE, days, status);
    UDate date = impl_->calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(date);
}

std::optional<sys_seconds> Calendar::nextTime(sys_seconds after, int hour, int minute,
                                              int second) const {
    std::lock_guard lock(impl_->mutex);
    const DateTime start = impl_->fieldsAt(after);
    // Used only as a day count, so that adding to it crosses month ends correctly: 31 January plus
    // 1 is 1 February.
    const std::chrono::sys_days startDate{civil(start)};
    // The wanted clock time on the same date may already be past; a day without it (a gap)
    // still yields the next existing time, so a few dates always suffice.
    for (int offset = 0; offset <= 3; ++offset) {
        const std::chrono::year_month_day date{startDate + std::chrono::days{offset}};
        DateTime wanted{static_cast<int>(date.year()),
                        static_cast<int>(static_cast<unsigned>(date.month())),
                        static_cast<int>(static_cast<unsigned>(date.day())),
                        hour,
                        minute,
                        second};
        auto candidate = impl_->instantOf(wanted);
        if (!candidate)
            return std::nullopt;
        // Strictly later: asked at exactly 08:00:00 for 08:00:00, it answers with the next day's.
        // An hour, minute or second out of range has already returned nothing in the first round.
        if (*candidate > after)
            return candidate;
    }
    return std::nullopt;
}

// Counts changes of date, not spans of 24 hours: 23:59 to 00:01 is 1. Negative when `to` falls on
// an earlier date.
int Calendar::daysBetween(sys_seconds from, sys_seconds to) const {
    std::lock_guard lock(impl_->mutex);
    const std::chrono::sys_days a{civil(impl_->fieldsAt(from))};
    const std::chrono::sys_days b{civil(impl_->fieldsAt(to))};
    return static_cast<int>((b - a).count());
}

// Takes no lock itself, since `daysBetween` does.
bool Calendar::isSameDay(sys_seconds a, sys_seconds b) const {
    return daysBetween(a, b) == 0;
}

std::string nzDailyDayKey(sys_seconds instant) {
    // The daily features change over at 06:00 on the New Zealand clock: earlier instants still
    // belong to the previous date.
    const Calendar& nz = Calendar::newZealand();
    // At 05:59 on the 10th the key is that of the 9th, at 06:00 that of the 10th. Subtracting six
    // hours instead would go wrong when clocks go forward, as 06:00 is then only five hours after
    // midnight.
    sys_seconds day = instant;
    if (nz.hour(instant) < 6)
        day = nz.addingDays(instant, -1).value_or(instant);
    return nz.format(day, "yyyy-MM-dd");
}

}  // namespace korvala::platform
