/*
 * Turns moments into days of one time zone with an ICU calendar. The constructor refuses a zone
 * ICU does not know; `startOfDay` and `daysBetween` then share the one calendar, each holding its
 * mutex while setting and reading it.
 */
#include "korvala/userdata/DayCalendar.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <mutex>
#include <stdexcept>

namespace korvala::userdata {

struct DayCalendar::Impl {
    std::unique_ptr<icu::Calendar> calendar;
    mutable std::mutex mutex;  // an ICU calendar keeps state between calls
};

DayCalendar::DayCalendar(const std::string& timeZoneID) : timeZoneID_(timeZoneID) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    icu::UnicodeString unknown(UCAL_UNKNOWN_ZONE_ID, -1, US_INV);
    icu::UnicodeString id;
    // For a name it does not know, ICU gives back its unknown zone and not a null, so the identity
    // is compared too.
    if (!zone || zone->getID(id) == unknown) {
        throw std::invalid_argument("unknown time zone: " + timeZoneID);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence the release.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot make a calendar for " + timeZoneID);
    auto impl = std::make_shared<Impl>();
    impl->calendar = std::move(calendar);
    impl_ = std::move(impl);
}

DayCalendar DayCalendar::newZealand() { return DayCalendar("Pacific/Auckland"); }

Instant DayCalendar::startOfDay(Instant instant) const {
    std::lock_guard lock(impl_->mutex);
    auto& cal = *impl_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    cal.clear();
    cal.setTime(static_cast<UDate>(instant.time_since_epoch().count()), status);
    const int year = cal.get(UCAL_YEAR, status);
    const int era = cal.get(UCAL_ERA, status);
    const int month = cal.get(UCAL_MONTH, status);
    const int day = cal.get(UCAL_DATE, status);
    // Clearing drops the time of day, so the date fields alone give midnight. The era is set too,
    // because ICU counts years within an era.
    cal.clear();
    cal.set(UCAL_ERA, era);
    cal.set(UCAL_YEAR, year);
    cal.set(UCAL_MONTH, month);
    cal.set(UCAL_DATE, day);
    UDate start = cal.getTime(status);
    if (U_FAILURE(status)) return instant;
    return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(start)));
}

std::optional<std::int64_t> DayCalendar::daysBetween(Instant from, Instant to) const {
    // Both are taken before the lock: `startOfDay` locks the same mutex, which is not recursive.
    const Instant a = startOfDay(from);
    const Instant b = startOfDay(to);
    std::lock_guard lock(impl_->mutex);
    auto& cal = *impl_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    cal.clear();
    cal.setTime(static_cast<UDate>(a.time_since_epoch().count()), status);
    // Counts calendar days, so one of 23 or 25 hours is still one; negative when `to` is the
    // earlier day.
    const std::int32_t days =
        cal.fieldDifference(static_cast<UDate>(b.time_since_epoch().count()), UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return days;
}

}  // namespace korvala::userdata
