#pragma once
// A lock held on a folder itself, for as long as the process runs: the one guard that a second
// copy of the program does not work on the same data. The folder's own descriptor is locked,
// so there is no lock file that could be removed, replaced by a link or made unreadable while
// it is held; the folder is made (or narrowed to) the user's alone first, so no other user can
// move it. The lock goes when the process ends, however it ends.
#include <filesystem>
#include <string>

namespace korvala::platform {

class FolderLock {
  public:
    enum class State {
        held,         ///< this process holds the folder
        heldByOther,  ///< another process holds it
        unavailable,  ///< the folder cannot be made, opened or trusted: `problem()` says why
    };

    /// Makes `folder` when missing and takes its lock without waiting.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const noexcept { return state_; }
    const std::string& problem() const noexcept { return problem_; }

  private:
    int fd_ = -1;
    State state_ = State::unavailable;
    std::string problem_;
};

}  // namespace korvala::platform
