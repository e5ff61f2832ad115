/*
 * Finds the folder of the program's resources by listing candidates in order of preference and
 * taking the first that is a directory.
 */
#include "korvala/platform/Resources.hpp"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace korvala::platform::resources {

std::optional<fs::path> executableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty())
        return std::nullopt;
    return exe.parent_path();
}

fs::path buildShareFolder() {
    return fs::path(KORVALA_BUILD_SHARE_DIR);
}

std::vector<fs::path> candidateFolders() {
    std::vector<fs::path> out;
    // An empty variable counts as unset. A set one only goes first: if its folder does not exist,
    // the later candidates are still tried.
    if (const char* overridden = std::getenv("KORVALA_RESOURCES"); overridden && *overridden) {
        out.emplace_back(overridden);
    }
    // For /opt/korvala/bin/app this gives /opt/korvala/share/korvala.
    if (auto folder = executableFolder())
        out.push_back((*folder / ".." / "share" / "korvala").lexically_normal());
    out.push_back(buildShareFolder());
    return out;
}

std::optional<fs::path> firstExistingFolder(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        // With an error code, a missing or unreadable path yields false instead of throwing.
        std::error_code error;
        if (fs::is_directory(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> resourceFolder() {
    return firstExistingFolder(candidateFolders());
}

}  // namespace korvala::platform::resources
