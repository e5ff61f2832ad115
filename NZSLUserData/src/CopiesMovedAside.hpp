#pragma once
// The list beside the store that names the copies moved aside until the learner has been told
// of them. Another user, or an older build, may have left anything there: only the learner's
// own regular file is read, within a bound, and only the names of copies that are there, in the
// store's own folder and of the form a copy is given, are believed.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvala::userdata::detail {

/// The most the list is read of, and the most copies it names that are told of.
constexpr std::size_t kMaxCopiesListBytes = 64 * 1024;
constexpr std::size_t kMaxCopiesTold = 64;

struct CopiesList {
    bool present = false;
    /// The copies it names that are there, in its order, each once.
    std::vector<std::filesystem::path> copies;
    /// Why it could not be read, when it could not; it is then left as it is.
    std::optional<std::string> unreadable;
};

/// Reads the list at `list` of copies of the store at `store`.
CopiesList readCopiesList(const std::filesystem::path& list, const std::filesystem::path& store);

/// Whether `name` (a file name, no folder) is the name a copy of the store named `storeName`,
/// or of one of its side files, is moved aside under.
bool isCopyName(std::string_view name, std::string_view storeName);

/// Replaces the list with one naming `copies`. A failure is logged, not thrown: the copies are
/// told of in this start's notice all the same.
void writeCopiesList(const std::filesystem::path& list,
                     const std::vector<std::filesystem::path>& copies);

}  // namespace korvala::userdata::detail
