#include <sys/stat.h>

#include <string_view>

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

namespace {

// A computer's identity as journals name it: a UUID in upper-case hexadecimal digits.
bool isComputerName(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

std::optional<JournalFile> journalFileOf(const fs::path& path) {
    constexpr std::string_view prefix = "journal-";
    const std::string name = path.filename().string();
    const std::string_view view(name);
    if (!view.starts_with(prefix) || !isComputerName(view.substr(prefix.size(), 36)))
        return std::nullopt;
    const std::string computer(view.substr(prefix.size(), 36));
    const std::string_view rest = view.substr(prefix.size() + 36);
    if (rest.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    if (rest == ".json")
        return JournalFile{computer, path, false};
    const bool copy = rest.find(".sync-conflict-") != std::string::npos ||
                      rest.find("conflicted copy") != std::string::npos ||
                      rest.find(".conflict") != std::string::npos;
    if (!copy || rest.ends_with(".tmp"))
        return std::nullopt;
    return JournalFile{computer, path, true};
}

// Writes `target` atomically. Unlike a general atomic write it never creates the folder: a folder
// that went away (an unmounted share) must not come back as an empty folder on the local disk.
FileStamp writeIntoExistingFolder(const fs::path& target, std::string_view text) {
    return platform::files::writeAtomically(target, text, platform::files::MissingFolder::fail);
}

}  // namespace detail
}  // namespace korvala::userdata
