#pragma once
// The guard that a second copy of the program does not work on the same data: the lock of a
// file inside the data folder (`FileLock`), held for as long as the process runs. The folder is
// made (or narrowed to) the user's alone first, so no other user can reach the file to take its
// lock, remove it or put something in its place; a link the user owns in the folder's place is
// followed and the folder it leads to is held, and stays open, so that what stands at the path
// later can be told apart from it (`place`).
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "korvala/platform/FileLock.hpp"

namespace korvala::platform {

class FolderLock {
  public:
    using State = FileLock::State;

    /// The file inside the folder whose lock is held.
    static constexpr const char* lockFileName = ".korvala-store.lock";

    /// Makes `folder` when missing and takes its lock without waiting.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const noexcept { return state_; }
    const std::string& problem() const noexcept { return problem_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    /// What stands at the path now, against the folder this lock was taken on: the folder may
    /// be renamed and another put in its place (a restore from a backup) while the program runs.
    enum class Place {
        same,      ///< the folder at the path is the one held (or none was ever opened)
        missing,   ///< nothing usable stands at the path
        replaced,  ///< another folder stands at the path
    };
    Place place() const noexcept;

    /// What became of the lock file while the lock was held, as `keepLockFile` found it.
    enum class LockFile {
        inPlace,  ///< the file at its name is the one held
        retaken,  ///< it was removed or replaced, and the lock is held at the name again
        /// It was removed and no file can be put back (a full disk): nothing keeps a second
        /// start out meanwhile, and `problem()` says why. Tried again at the next look.
        missing,
        /// Another process holds the file at the name now: this one has lost the lock, and
        /// must write nothing more into the folder.
        takenByOther,
    };
    /// Makes sure the lock file at its name in the held folder is the one held: the learner may
    /// remove, rename or replace it, and only the one at the name keeps a second start out. A
    /// mode or a second name it gained is simply taken back (0600).
    LockFile keepLockFile();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    FileLock lock_;
    State state_ = State::unavailable;
    std::string problem_;
};

}  // namespace korvala::platform
