#pragma once
// The one way the program takes a lock: one instance per store, one writer of the defaults at a
// time, one server of the instance channel. What is locked is always a regular file inside a
// folder of the user's own, never the folder itself. Two holders cannot exist by construction:
//
// - A lock file appears at its name only already locked: it is made 0600 under an unguessable
//   temporary name in the same folder, locked, and linked to the name (a link fails when the
//   name is taken, so nothing is ever put over a file another start made). Where the file system
//   keeps no hard links it is made at the name with `O_EXCL` and locked at once; two starts
//   racing there still end with one holder, since neither removes what the other made.
// - What already stands at the name is looked at without following a link. What no holder of
//   ours can be using (anything but a regular file, or a file whose owner differs from that of
//   the file this helper just made, so that a mount that forces owners still works) is removed,
//   or moved aside under an unguessable name: another user's leftovers never keep the user out.
// - A regular file of ours is opened without following a link, checked to be what was looked
//   at, and its lock asked first. One whose lock another holds is left exactly as it is.
// - A file whose lock is held is kept and given 0600 again: a mode, a second name or a folder
//   that had to be narrowed is never a reason to make it anew.
// - The holder checks now and then (`keep`) that the name is still its file: one gone is
//   linked back; one that is by then another holder's means this one has lost the lock.
//
// The lock is the file's flock. Where the file system refuses flock (NFS, some FUSE and SMB
// mounts), a byte-range lock of the descriptor's own (OFD) on the whole file stands in. Where
// neither is kept, or no lock file can be had for any reason but another holder (a full disk,
// a read-only mount), the lock is `unguarded` and `problem()` says why: the user goes on with
// their own data all the same. The lock goes when its last descriptor closes, however the
// process ends.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <string>

namespace korvala::platform {

class FileLock {
  public:
    enum class State {
        held,         ///< this lock holds the file
        heldByOther,  ///< another descriptor holds it (this process's own or another's)
        /// Nothing keeps another holder off: the file system keeps no lock, or no lock file can
        /// be made or opened at the name. `problem()` says why; `fd()` may be the file's.
        unguarded,
        unavailable,  ///< nothing was tried (no folder): `problem()` says why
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
    /// The locked file's descriptor while `held` (or `unguarded` on a file that could be
    /// opened); -1 otherwise.
    int fd() const noexcept { return fd_; }

    /// Whether the file at the name is still the one this lock has open.
    bool standsInPlace() const noexcept;

    /// What a holder found at its name, as `keep` left it.
    enum class Kept {
        inPlace,   ///< the file at the name is the one held (given 0600 again if it had lost it)
        relinked,  ///< it was gone or an unheld file stood there: the lock is held at the name
        missing,   ///< it was gone and no file could be put back: `problem()` says why
        lost,      ///< the name is another holder's now: this lock keeps nobody out
    };
    /// Makes sure, while `held`, that the file at the name is the one held; anything else is
    /// `inPlace`. Once `lost`, always `lost`.
    Kept keep();

    /// The two ways a lock is asked for.
    enum class Method { flock, byteRange };
    /// Tests only: when set, called before each way is tried; an error number it returns is
    /// taken as the file system's refusal, 0 lets the lock be asked for.
    static std::atomic<int (*)(Method)> refusal;
    /// What the folder is asked to do besides locking.
    enum class Step { making, linking, moving };
    /// Tests only: when set, called before a file is made, linked or moved aside in the folder;
    /// an error number it returns is taken as the folder's refusal (a full disk, no hard links,
    /// a folder that lets nothing of another user's be moved or removed).
    static std::atomic<int (*)(Step)> folderRefusal;
    /// Tests only: when set, the owner a file is seen to have (another user's file, a mount
    /// that maps every owner to one); otherwise its own.
    static std::atomic<uid_t (*)(const struct stat&)> ownerSeen;

  private:
    void take(bool wait);
    /// Asks the lock of `fd`, the regular file of ours just opened or made at the name, and
    /// settles the state; false when the file was moved from the name meanwhile and the name
    /// is to be looked at again.
    bool settle(int fd, bool wait);
    void release() noexcept;

    int folderFd_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string shown_;
    State state_ = State::unavailable;
    bool lost_ = false;
    std::string problem_;
};

}  // namespace korvala::platform
