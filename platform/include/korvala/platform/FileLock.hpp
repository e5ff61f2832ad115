#pragma once
// The one way the program takes a lock: one instance per store, one writer of the defaults at a
// time, one server of the instance channel. What is locked is always a regular file the user
// owns, alone (no other user may read or write it), with one name, inside a folder of the user's
// own; never a folder, and never a file another user could have opened. The file is opened
// without following a link and judged on its descriptor: whatever else stands at its name (a
// folder, a link, another user's file, a file with a second name, one others may open) is a
// leftover of an older build or of another user, and is moved out of the way and made anew.
//
// The lock is the file's flock. Where the file system refuses flock (NFS, some FUSE and SMB
// mounts), a byte-range lock of the descriptor's own (OFD) on the whole file stands in; where
// both are refused the file is still the user's to use, but unguarded, and `problem()` says why.
// The lock goes when its last descriptor closes, however the process ends.
#include <sys/types.h>

#include <string>

namespace korvala::platform {

class FileLock {
  public:
    enum class State {
        held,         ///< this lock holds the file
        heldByOther,  ///< another descriptor holds it (this process's own or another's)
        /// The file is the user's and open, but the file system keeps no lock on it: nothing
        /// keeps another holder off it. `problem()` says why.
        unguarded,
        unavailable,  ///< no file of the user's can be had at the name: `problem()` says why
    };
    /// Whether to wait for a holder to let go.
    enum class Wait { no, untilFree };

    /// Holds nothing (`unavailable`, with no problem).
    FileLock() = default;
    /// Locks the file `name` inside the folder open at `folderFd`, which the caller has judged
    /// to be the user's; the folder descriptor is duplicated, the caller's stays theirs. `shown`
    /// is the file's name as messages give it.
    FileLock(int folderFd, const std::string& name, const std::string& shown, Wait wait = Wait::no);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const noexcept { return state_; }
    const std::string& problem() const noexcept { return problem_; }
    /// The locked file's descriptor while `held` or `unguarded`; -1 otherwise.
    int fd() const noexcept { return fd_; }

    /// Whether the file at the name is still the one this lock has open: the learner may delete
    /// or replace it while it is held, and then it keeps nobody else out.
    bool standsInPlace() const noexcept;

    /// The two ways a lock is asked for.
    enum class Method { flock, byteRange };
    /// Tests only: when set, called before each way is tried; an error number it returns is
    /// taken as the file system's refusal, 0 lets the lock be asked for.
    static int (*refusal)(Method method);

  private:
    void release() noexcept;

    int folderFd_ = -1;
    int fd_ = -1;
    std::string name_;
    State state_ = State::unavailable;
    std::string problem_;
};

}  // namespace korvala::platform
