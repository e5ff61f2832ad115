#pragma once
// The daily-sign services as the widgets call them, each swallowing its own failures.
#include <string>
#include <vector>

#include "korvala/widget/WidgetEnvironment.hpp"

namespace korvala::widget::detail {

/// `from` followed by the next 06:00 rollovers in New Zealand time, `count` dates in all.
std::vector<Instant> rollovers(Instant from, int count);
/// The quiz's day key of a moment ("yyyy-MM-dd", the day changing at 06:00 New Zealand time).
std::string dayKey(Instant date);
/// Whether the shared reveal state holds exactly that day key (false without shared defaults).
bool isRevealed(const std::string& day);
/// Stores the day key as the revealed day (nothing without shared defaults).
void reveal(const std::string& day);

}  // namespace korvala::widget::detail
