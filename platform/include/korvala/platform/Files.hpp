#pragma once
// File helpers that never leave a half-written file behind.
//
// Every file the system writes goes through `replaceAtomically` (or one of the forms built on
// it): the new contents are made under a temporary name in the target's own folder, flushed to
// disk, renamed over the target, and the folder is flushed. Readers see the old file or the new
// one, never a part. The temporary names say which process made them, so that the leftovers of a
// process that was killed part way are recognised and removed the next time a file in that
// folder is replaced. Files and folders made here are the user's alone (0600 and 0700, whatever
// the umask): they hold the learner's own data.
//
// Every file the system reads back from its own folders goes through `readGuarded`: it never
// blocks on a FIFO, never reads a device, and never takes in more than the caller's cap, so a
// file put in place by someone else cannot hang or swamp the program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace korvala::platform::files {

/// Replaces `target` in one step with the file that `produce` writes at the path it is given: a
/// temporary name in `target`'s folder that does not exist yet. The temporary is then flushed,
/// renamed over `target`, and the folder flushed. On any failure the temporary (with SQLite's
/// side files beside it) is removed, `target` is left as it was and the error passes on.
/// The folder must exist. Stale temporaries of dead processes in it are removed first.
void replaceAtomically(const std::filesystem::path& target,
                       const std::function<void(const std::filesystem::path& temporary)>& produce);

enum class MissingFolder { create, fail };

/// A file's size and modification time (nanoseconds since the epoch).
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t modifiedNs = -1;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// Writes `contents` to `target` atomically. Creates the folder (and its parents) when missing,
/// 0700, unless told to fail instead; a folder that is there is left as it is. Returns the
/// stamp of the file it put in place, taken from that file before the rename: whatever replaces
/// `target` afterwards (another program writing the same name) is never taken for it. Throws
/// `std::filesystem::filesystem_error`.
FileStamp writeAtomically(const std::filesystem::path& target, std::string_view contents,
                          MissingFolder missing = MissingFolder::create);

/// Reads a whole file; throws `std::filesystem::filesystem_error` when it cannot. For files the
/// build tools read; the program's own state files go through `readGuarded`.
std::string readFile(const std::filesystem::path& path);

/// What `readGuarded` found.
struct GuardedRead {
    enum class State {
        read,        // a regular file within the cap; `contents` holds it
        missing,     // no file (or a missing folder on the way)
        notAFile,    // a FIFO, a device, a socket, or (when links are refused) a symbolic link
        tooLarge,    // a regular file larger than the cap
        unreadable,  // exists but cannot be read: no permission, a folder in its place, or
                     // it changed while being read (try again at the next pass)
    };
    State state = State::missing;
    std::string contents;
    /// The file's size and modification time (nanoseconds since the epoch) as it was opened
    /// and read; set when `state` is `read`.
    std::int64_t size = -1;
    std::int64_t modifiedNs = -1;

    /// Whatever stands there holds nothing the program could use, and may be moved aside.
    bool isDamaged() const noexcept { return state == State::notAFile || state == State::tooLarge; }
};

enum class Links { follow, refuse };

/// Reads a whole regular file of at most `maxBytes` without ever blocking: the file is opened
/// non-blocking (a FIFO is never waited on), checked with fstat before anything is read, and no
/// more than the cap is read even when the file grows meanwhile. With `Links::refuse` a
/// symbolic link in place of the file reads as `notAFile`. Never throws for what it finds.
GuardedRead readGuarded(const std::filesystem::path& path, std::size_t maxBytes,
                        Links links = Links::refuse);
/// Tests only: when set, called after each block `readGuarded` reads, so that a test can change
/// the file while it is being read.
extern void (*readGuardedStep)();

/// Moves whatever stands at `path` (a file, a FIFO, a link) aside, whole, so that nothing is
/// written over it. Without side files it is renamed to "<name>.damaged-<UTC time>" in the same
/// folder. With side files ("-wal", "-shm") the main file and those of its side files that are
/// there go together into a new folder of that name, keeping their names, in one step that a
/// kill cannot split where the file system offers links; the main file may be missing (side
/// files found without it). Never writes over an earlier copy. Returns the new name (the
/// folder, with side files); throws `std::filesystem::filesystem_error` when nothing could be
/// moved.
std::filesystem::path moveAside(const std::filesystem::path& path,
                                std::initializer_list<std::string_view> sideSuffixes = {});
/// Tests only: when set, called before each step of `moveAside` that changes the folder, so
/// that a test can end the process there.
extern void (*moveAsideStep)();

/// Creates `folder` and its missing parents, each new one 0700 whatever the umask. Every folder
/// the system makes goes through here. When `folder` itself is there already it is opened as
/// `openOwnFolder` does: narrowed to 0700 when other users may read, write or enter it, and
/// refused when it (or the link in its place) belongs to another user, other than the system's.
/// Parents that exist are left as they are. Throws `std::filesystem::filesystem_error`.
void createPrivateDirectories(const std::filesystem::path& folder);
/// The same, for callers that carry on without the folder: false, with `error` set, when it
/// cannot be had.
bool createPrivateDirectories(const std::filesystem::path& folder, std::error_code& error) noexcept;

/// Whose folders `openOwnFolder` takes.
enum class Owners {
    user,          ///< the user's alone
    userOrSystem,  ///< the system's too (left as they are: they are not ours to narrow)
};

/// A folder opened by `openOwnFolder`.
struct OwnFolder {
    int fd = -1;            ///< the folder itself, for the caller to close; -1 when refused
    std::string problem;    ///< when refused: a plain sentence that names the folder
    std::error_code error;  ///< when refused: the cause
};

/// Opens the folder at `folder`, which must be there, and makes it the user's alone: a folder
/// of the user's own that others may read, write or enter is narrowed to 0700. A symbolic link
/// in its place (the data moved to a bigger disk and linked back) is followed when the link is
/// the user's; the checks then apply to the folder it leads to. A link or a folder of another
/// user is refused. Never throws.
OwnFolder openOwnFolder(const std::filesystem::path& folder, Owners owners = Owners::user) noexcept;

/// Makes `file` when missing, empty and the user's alone (0600 whatever the umask), and narrows
/// one of the user's own that other users may read or write to 0600. Never follows a link and
/// never blocks on a FIFO; what it cannot do is left to the open that follows to report.
void createPrivateFile(const std::filesystem::path& file) noexcept;

/// Flushes a file (and the folder that holds it) to disk.
void syncFile(const std::filesystem::path& path);

/// Copies `from` to `to` atomically: `to` is replaced in one step.
void copyAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

/// Moves `from` to `to`, replacing it. Across file systems the file is copied to a temporary
/// name beside `to`, flushed, renamed into place and only then is `from` removed.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// A temporary name next to `target` ("<dir>/.<name>.tmp-<host>-<pid>-<random>-<n>"), unique in
/// this process and recognised by `removeStaleTemporaries`.
std::filesystem::path temporarySibling(const std::filesystem::path& target);

/// Whether `name` (a file name, no folder) is a temporary name made by a process of this
/// computer that is no longer running. SQLite's side files of such a name ("-journal", "-wal",
/// "-shm") count as the temporary itself.
bool isStaleTemporaryName(std::string_view name);

/// Whether a process of this computer with that id may still be running: only a process known
/// to be gone counts as ended (one of another user's, which cannot be signalled, is running).
bool processIsRunning(long pid);

/// Removes the stale temporaries (files or folders) directly in `folder`; ignores every error.
void removeStaleTemporaries(const std::filesystem::path& folder) noexcept;

/// Removes a file or folder tree, ignoring every error (for clean-up steps).
void removeQuietly(const std::filesystem::path& path) noexcept;

/// A new empty folder under the system's temporary folder, named "<prefix>-XXXXXX".
std::filesystem::path makeTemporaryDirectory(std::string_view prefix);

}  // namespace korvala::platform::files
