#pragma once
// The folder shared by the host application and the widgets, named by an application group.
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvala::platform {

/// The container folder of an application group, or nothing when the group is unknown (or
/// no home folder can be found). `KORVALA_GROUP_CONTAINER`, when set and not empty, is the
/// container itself; otherwise it is `$XDG_DATA_HOME/korvala/<identifier>/`, with
/// `XDG_DATA_HOME` defaulting to `~/.local/share` (a relative value is ignored). The folder
/// is not created.
std::optional<std::filesystem::path> groupContainer(std::string_view groupIdentifier);

/// The application groups this system knows: "group.com.quorrind.korvala".
bool isKnownGroup(std::string_view groupIdentifier);

}  // namespace korvala::platform
