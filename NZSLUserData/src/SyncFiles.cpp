// GCC 12 reports the states std::regex builds as possibly uninitialised at some optimisation
// levels (a known false alarm).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <regex>

#include <sys/stat.h>

#include "SyncFiles.hpp"
#include "SyncJournal.hpp"
#include "korvala/platform/Hash.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;

std::string SyncFolderBackend::journalName(const std::string& computer) {
    return "journal-" + computer + ".json";
}

namespace detail {

std::string hashOf(std::string_view text) {
    return platform::hash::sha256Hex(text);
}

FileStamp stampOf(const struct stat& s) {
    return {static_cast<std::int64_t>(s.st_size),
            static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

// The stamp of a plain file (not following a link), or nothing when there is none.
std::optional<FileStamp> stampAt(const fs::path& file) {
    struct stat s {};
    if (::lstat(file.c_str(), &s) != 0)
        return std::nullopt;
    return stampOf(s);
}

// Reads a journal through the guarded reader: a link in the journal's own place (the last
// component) is refused, while the folders on the way are followed (the sync folder is the
// learner's choice and may itself be a link, as /home is on some systems); no blocking on a
// FIFO or device; anything but a plain file of at most `limit` bytes is refused unread.
FileText readGuarded(const fs::path& file, std::size_t limit) {
    auto read = platform::files::readGuarded(file, limit, platform::files::Links::refuse);
    using State = platform::files::GuardedRead::State;
    switch (read.state) {
        case State::read:
            return {std::move(read.contents), {read.size, read.modifiedNs}};
        case State::notAFile:
            throw detail::JournalError("not a plain file");
        case State::tooLarge:
            throw detail::JournalError("too large");
        case State::missing:
            throw fs::filesystem_error("cannot open", file,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        case State::unreadable:
            break;
    }
    throw fs::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
}

std::optional<JournalFile> journalFileOf(const fs::path& path) {
    static const std::regex pattern(
        "journal-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})(.*)");
    const std::string name = path.filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, pattern))
        return std::nullopt;
    const std::string rest = match[2];
    if (rest == ".json")
        return JournalFile{match[1], path, false};
    const bool copy = rest.find(".sync-conflict-") != std::string::npos ||
                      rest.find("conflicted copy") != std::string::npos ||
                      rest.find(".conflict") != std::string::npos;
    if (!copy || rest.ends_with(".tmp"))
        return std::nullopt;
    return JournalFile{match[1], path, true};
}

// Writes `target` atomically. Unlike a general atomic write it never creates the folder: a folder
// that went away (an unmounted share) must not come back as an empty folder on the local disk.
FileStamp writeIntoExistingFolder(const fs::path& target, std::string_view text) {
    return platform::files::writeAtomically(target, text, platform::files::MissingFolder::fail);
}

}  // namespace detail
}  // namespace korvala::userdata
