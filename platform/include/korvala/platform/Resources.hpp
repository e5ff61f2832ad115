#pragma once
// Finds the folder of installed resources (share/korvala), standing in for bundles.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace korvala::platform::resources {

/// The candidate resource folders in the order they are tried:
/// 1. `KORVALA_RESOURCES`, when set and not empty;
/// 2. `<folder of the running executable>/../share/korvala`;
/// 3. the build tree's share folder (where the build puts the resources).
std::vector<std::filesystem::path> candidateFolders();

/// The first of `candidates` that is an existing folder, or nothing.
std::optional<std::filesystem::path> firstExistingFolder(
    const std::vector<std::filesystem::path>& candidates);

/// The first existing candidate folder, or nothing (looked up afresh on each call).
std::optional<std::filesystem::path> resourceFolder();

/// The folder of the running executable, or nothing when it cannot be read.
std::optional<std::filesystem::path> executableFolder();

/// The build tree's share folder.
std::filesystem::path buildShareFolder();

}  // namespace korvala::platform::resources
