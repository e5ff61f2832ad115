#pragma once
// The two tabs of the tabbed layout.
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace korvala::ui {

enum class AppTab { search, identify };

inline constexpr std::array<AppTab, 2> kAllAppTabs{AppTab::search, AppTab::identify};

std::string_view rawValue(AppTab tab) noexcept;
std::optional<AppTab> appTabFromRawValue(std::string_view raw) noexcept;
/// The localised title ("Search", "Identify").
QString title(AppTab tab);
/// The system symbol name ("magnifyingglass", "hand.raised").
std::string_view symbol(AppTab tab) noexcept;

}  // namespace korvala::ui
