#pragma once
// A Gregorian calendar fixed to one time zone and locale, over ICU. Every answer depends only on
// that zone, never on the machine's own time zone. `Calendar::newZealand()` is the one the daily
// features use: "Pacific/Auckland", "en_NZ".
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvala::platform {

class Calendar {
  public:
    /// Throws `std::invalid_argument` when ICU does not know the zone.
    Calendar(std::string_view timeZoneId, std::string_view locale);
    ~Calendar();
    Calendar(const Calendar&);
    Calendar& operator=(const Calendar&) = delete;

    /// The calendar of "Pacific/Auckland" with locale "en_NZ", built once per process.
    static const Calendar& newZealand();

    /// The machine's own calendar, for showing dates in the learner's time: the zone ICU
    /// detects (from `TZ`, else the system setting), or UTC when ICU cannot tell. A `TZ` that
    /// holds a POSIX rule ("UTC0", "NZST-12NZDT") is whatever ICU makes of it. Never fails for
    /// the zone.
    static Calendar local(std::string_view locale);
    /// The calendar of `timeZoneId`; for a zone ICU does not know, the machine's own (`local`).
    static Calendar orLocal(std::string_view timeZoneId, std::string_view locale);

    const std::string& timeZoneId() const noexcept;
    const std::string& locale() const noexcept;

    /// The clock of `instant` in this calendar's zone.
    struct DateTime {
        int year = 0;
        int month = 0;  ///< 1 to 12
        int day = 0;    ///< 1 to 31
        int hour = 0;   ///< 0 to 23
        int minute = 0;
        int second = 0;
        bool operator==(const DateTime&) const = default;
    };
    DateTime dateTime(std::chrono::sys_seconds instant) const;
    int hour(std::chrono::sys_seconds instant) const { return dateTime(instant).hour; }

    /// The instant at which this zone's clock reads the given date and time. A clock time the
    /// date lacks (a daylight-saving gap) becomes the next one that exists; one that occurs twice
    /// becomes the first. Nothing for an impossible date.
    std::optional<std::chrono::sys_seconds> instant(const DateTime& clock) const;

    /// Formats with an ICU date pattern ("yyyy-MM-dd", "dd/MM/yyyy", ...).
    std::string format(std::chrono::sys_seconds instant, std::string_view pattern) const;
    /// Parses the whole `text` with a pattern (not leniently); nothing when it does not fit.
    /// Fields the pattern lacks take their start (a date alone gives the start of that day).
    std::optional<std::chrono::sys_seconds> parse(std::string_view text,
                                                  std::string_view pattern) const;

    /// The first instant of the instant's date.
    std::chrono::sys_seconds startOfDay(std::chrono::sys_seconds instant) const;
    /// The same clock time `days` calendar days later (earlier when negative); a clock time the
    /// target date lacks is settled by the calendar. Nothing when the calendar cannot say.
    std::optional<std::chrono::sys_seconds> addingDays(std::chrono::sys_seconds instant,
                                                       int days) const;
    /// The first instant strictly after `after` at which the clock reads hour:minute:second
    /// (the next existing time across a gap, the first of two), or nothing.
    std::optional<std::chrono::sys_seconds> nextTime(std::chrono::sys_seconds after, int hour,
                                                     int minute = 0, int second = 0) const;
    /// Calendar days from `from`'s date to `to`'s date (negative when `to` is earlier).
    int daysBetween(std::chrono::sys_seconds from, std::chrono::sys_seconds to) const;
    bool isSameDay(std::chrono::sys_seconds a, std::chrono::sys_seconds b) const;

  private:
    struct Impl;
    explicit Calendar(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

/// A date pattern bound to a calendar: formats and parses on that calendar's clock.
class DateFormatter {
  public:
    DateFormatter(const Calendar& calendar, std::string pattern)
        : calendar_(calendar), pattern_(std::move(pattern)) {}
    std::string format(std::chrono::sys_seconds instant) const {
        return calendar_.format(instant, pattern_);
    }
    std::optional<std::chrono::sys_seconds> parse(std::string_view text) const {
        return calendar_.parse(text, pattern_);
    }
    const Calendar& calendar() const noexcept { return calendar_; }
    const std::string& pattern() const noexcept { return pattern_; }

  private:
    Calendar calendar_;
    std::string pattern_;
};

/// The name "yyyy-MM-dd" of the daily features' day that `instant` belongs to: the New Zealand
/// date, where an instant before 06:00 New Zealand time still belongs to the previous date.
/// For modules that name "the challenge's day" without depending on the daily module.
std::string nzDailyDayKey(std::chrono::sys_seconds instant);

}  // namespace korvala::platform
