#pragma once
// A Gregorian calendar in one time zone, for telling where days begin and how many days lie
// between two of them (a day across a daylight-saving change is 23 or 25 hours long).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

class DayCalendar {
public:
    /// Throws `std::invalid_argument` when the time zone is unknown.
    explicit DayCalendar(const std::string& timeZoneID);
    /// The calendar of "Pacific/Auckland".
    static DayCalendar newZealand();

    const std::string& timeZoneID() const noexcept { return timeZoneID_; }

    /// The first instant of the day that holds `instant`, in this calendar's time zone.
    Instant startOfDay(Instant instant) const;
    /// The number of whole calendar days from the day of `from` to the day of `to` (negative
    /// when `to` is earlier); nothing when the calendar cannot count it.
    std::optional<std::int64_t> daysBetween(Instant from, Instant to) const;

private:
    struct Impl;
    std::string timeZoneID_;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace korvala::userdata
