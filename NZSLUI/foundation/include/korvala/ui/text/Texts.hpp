#pragma once
// How numbers, counts, dates, sizes and shortcuts are written for the learner. Interface texts
// are looked up in the bundle; numbers and dates follow the learner's locale.
#include <QKeySequence>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvala/platform/Calendar.hpp"

namespace korvala::ui {

/// The learner's locale as an ICU name: the desktop's ("en_GB"), or "en_NZ" where the desktop
/// names none (the C and POSIX locales).
std::string learnerLocale();
/// The learner's own calendar in `locale`: the desktop's time zone as the machine gives it
/// (`TZ`, else the system setting), whatever form it takes there ("Pacific/Auckland", or a
/// POSIX rule such as "UTC0"). Every date shown on the learner's clock is written with it.
platform::Calendar learnerCalendar(const std::string& locale = learnerLocale());

/// A whole number with its digits grouped as the locale writes them ("12,345").
QString groupedNumber(std::int64_t number, const std::string& locale = learnerLocale());

/// The localised text of a count key ("^[%lld sign](inflect: true)", "%lld seconds") for
/// `count`: the table's form for the count's plural category in the locale, with the number
/// written by `groupedNumber`. Without forms in the table, an agreement key
/// ("^[%lld sign](inflect: true)") makes its noun plural in English for any count but one,
/// and any other key is used as it stands.
QString countText(const QString& key, std::int64_t count,
                  const std::string& locale = learnerLocale());

/// A date written by an ICU skeleton ("yMMMd": day, abbreviated month and year) in the pattern
/// the locale prefers for it, on the clock of `timeZone`: the learner's own (`learnerCalendar`)
/// when it is empty or a zone the calendar does not know.
QString dateText(std::chrono::sys_seconds instant, std::string_view skeleton,
                 const std::string& locale = learnerLocale(), const std::string& timeZone = {});

/// A file size as the desktop's file managers write it, in decimal units: "Zero KB",
/// "1 byte", "999 bytes", "12 KB", "1.5 MB", "2.25 GB"; numbers in the locale's digits.
QString byteCountText(std::int64_t bytes, const std::string& locale = learnerLocale());

/// A shortcut as the desktop writes it ("Ctrl+Shift+N").
QString shortcutText(const QKeySequence& shortcut);
/// A help text with its shortcut after it: "Back to the sign before (Alt+Left)".
QString withShortcut(const QString& help, const QKeySequence& shortcut);

}  // namespace korvala::ui
