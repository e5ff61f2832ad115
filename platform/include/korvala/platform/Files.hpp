#pragma once
// File helpers that never leave a half-written file behind.
#include <filesystem>
#include <string>
#include <string_view>

namespace korvala::platform::files {

/// Writes `contents` to `target` atomically: a temporary file in the same folder, flushed to
/// disk, then renamed over the target. Readers see the old file or the new one, never a part.
/// Creates the folder (and its parents) when missing. Throws `std::filesystem::filesystem_error`.
void writeAtomically(const std::filesystem::path& target, std::string_view contents);

/// Reads a whole file; throws `std::filesystem::filesystem_error` when it cannot.
std::string readFile(const std::filesystem::path& path);

/// Flushes a file (and the folder that holds it) to disk.
void syncFile(const std::filesystem::path& path);

/// Copies `from` to `to` through a temporary name in `to`'s folder, flushed, then renamed:
/// `to` is replaced in one step.
void copyAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

/// Moves `from` to `to`, replacing it. Across file systems the file is copied, flushed, renamed
/// into place and only then is `from` removed.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// A temporary name next to `target` ("<dir>/.<name>.tmp-<random>"), unique in this process.
std::filesystem::path temporarySibling(const std::filesystem::path& target);

/// Removes a file or folder tree, ignoring every error (for clean-up steps).
void removeQuietly(const std::filesystem::path& path) noexcept;

/// A new empty folder under the system's temporary folder, named "<prefix>-XXXXXX".
std::filesystem::path makeTemporaryDirectory(std::string_view prefix);

}  // namespace korvala::platform::files
