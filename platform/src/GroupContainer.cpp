/*
 * Turns the one accepted group identifier into a folder path chosen from the environment, without
 * creating or checking that folder.
 */
#include "korvala/platform/GroupContainer.hpp"

#include <cstdlib>
#include <string>

namespace korvala::platform {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the caller falls through to its next source.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

}  // namespace

bool isKnownGroup(std::string_view groupIdentifier) {
    return groupIdentifier == "group.com.quorrind.korvala";
}

std::optional<std::filesystem::path> groupContainer(std::string_view groupIdentifier) {
    if (!isKnownGroup(groupIdentifier))
        return std::nullopt;
    // The override is used as it stands, with no identifier appended.
    if (auto overridden = environment("KORVALA_GROUP_CONTAINER"))
        return std::filesystem::path(*overridden);
    std::filesystem::path dataHome;
    // A relative value is passed over for HOME: /home/a gives /home/a/.local/share.
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        dataHome = *xdg;
    } else if (auto home = environment("HOME")) {
        dataHome = std::filesystem::path(*home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return dataHome / "korvala" / std::string(groupIdentifier);
}

}  // namespace korvala::platform
