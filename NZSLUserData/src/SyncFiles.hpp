#pragma once
// The files of the sync folder: which names are journals (a computer's own, or an engine's
// conflict copy of one), how a journal is read and written, and the stamps that tell whether a
// file moved.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/Files.hpp"

struct stat;

namespace korvala::userdata::detail {

/// The SHA-256 of `text` in hex, by which a journal's contents are recognised.
std::string hashOf(std::string_view text);

// A file's size and modification time (nanoseconds), as the folder shows them.
using platform::files::FileStamp;

FileStamp stampOf(const struct stat& s);
/// The stamp of a plain file (not following a link), or nothing when there is none.
std::optional<FileStamp> stampAt(const std::filesystem::path& file);

struct FileText {
    std::string text;
    FileStamp stamp;
};

/// Reads a journal through the guarded reader: a link in the journal's own place is refused,
/// no blocking on a FIFO or device; anything but a plain file of at most `limit` bytes is
/// refused unread (`JournalError`).
FileText readGuarded(const std::filesystem::path& file, std::size_t limit);

// A journal file in the folder: a computer's own journal, or a sync engine's conflict copy of
// one ("journal-<id>.sync-conflict-…", "journal-<id> (conflicted copy …)",
// "journal-<id>.conflict…").
struct JournalFile {
    std::string computer;
    std::filesystem::path path;
    bool conflictCopy = false;
};

std::optional<JournalFile> journalFileOf(const std::filesystem::path& path);

/// Writes `target` atomically, never creating its folder.
FileStamp writeIntoExistingFolder(const std::filesystem::path& target, std::string_view text);

}  // namespace korvala::userdata::detail
