#pragma once
// Korvala's own icon, for its windows and the About panel.
#include <QIcon>
#include <QString>
#include <filesystem>
#include <optional>

namespace korvala::ui {

/// The icon's name in the desktop's icon themes.
inline constexpr const char* applicationIconName = "korvala";

/// The icon theme folder that belongs with a resource folder (share/korvala): the hicolor theme
/// beside it, share/icons/hicolor, where the build and an install put the icon.
std::filesystem::path iconThemeFolder(const std::filesystem::path& resourceFolder);

/// The application icon at every size found in the hicolor theme beside `resourceFolder`, or,
/// when none is there, the desktop theme's icon of that name; a null icon when neither exists.
QIcon applicationIcon(const std::optional<std::filesystem::path>& resourceFolder);
/// The same beside the running program's resource folder.
QIcon applicationIcon();

}  // namespace korvala::ui
