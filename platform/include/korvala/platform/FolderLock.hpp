#pragma once
// A lock held on a folder itself, for as long as the process runs: the one guard that a second
// copy of the program does not work on the same data. The folder's own descriptor is locked,
// so there is no lock file that could be removed, replaced by a link or made unreadable while
// it is held; the folder is made (or narrowed to) the user's alone first, so no other user can
// open it to take the lock or move it. A link the user owns in the folder's place is followed
// and the folder it leads to is locked. Where the file system refuses a lock on a folder (NFS
// keeps only byte-range locks, on files open for writing), a byte-range lock on a file of the
// user's alone inside the folder stands in, as it does where the folder's lock is held by
// another user's process alone (one that opened the folder before it was narrowed). The lock goes
// when the process ends, however it ends.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace korvala::platform {

class FolderLock {
  public:
    enum class State {
        held,         ///< this process holds the folder
        heldByOther,  ///< another process holds it
        /// The folder is the user's and open, but the file system keeps no lock on it nor on a
        /// file inside it: nothing keeps a second process off it. `problem()` says why.
        unguarded,
        unavailable,  ///< the folder cannot be made, opened or trusted: `problem()` says why
    };

    /// The file inside the folder whose byte-range lock stands in where the folder cannot be
    /// locked.
    static constexpr const char* fallbackFileName = ".korvala-lock";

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

    /// Tests only: when set, called before each lock is asked for, on the folder
    /// (`onFolder`) or on the file inside it; an error number it returns is taken as the
    /// file system's refusal, 0 lets the lock be asked for.
    static int (*refusal)(bool onFolder);

  private:
    void lockFallbackFile(int folderError);
    void keepOutFallbackHolder();

    std::filesystem::path path_;
    int fd_ = -1;
    int fileFd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    State state_ = State::unavailable;
    std::string problem_;
};

}  // namespace korvala::platform
