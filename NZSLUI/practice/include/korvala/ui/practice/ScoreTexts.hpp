#pragma once
// How scores out of 5 are written: averages with exactly one fraction digit in the learner's
// locale, and "<n> out of 5". QtCore only, so that presenters can use them.
#include <QString>
#include <optional>
#include <string>

#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

/// The value rounded to a whole number, halves away from zero; none when it is not finite or
/// too large to fit.
std::optional<long long> roundedWhole(double value) noexcept;
/// A number with exactly one fraction digit in the locale ("3.7", German "3,7"; 4 reads 4.0).
QString oneDecimalText(double value, const std::string& locale = learnerLocale());
/// "%lld out of 5" for a whole value; otherwise the value with one fraction digit in place of
/// the number. The value itself is read, not the clamped count; non-finite reads as 0.
QString outOfFiveText(double value, const std::string& locale = learnerLocale());

}  // namespace korvala::ui
