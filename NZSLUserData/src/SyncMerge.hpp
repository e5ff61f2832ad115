#pragma once
// What the pass and the merge of journals share.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "SyncFiles.hpp"
#include "SyncJournal.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::userdata {

namespace detail {

// An import that stopped, or did not start, for want of room on the store's disk.
class NoRoom : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline std::int64_t nowMs() {
    return currentInstant().time_since_epoch().count();
}

// A pass that was asked to stop (the backend is going): what it merged stays. Not an
// `std::exception`, so that no failure handler of a journal takes it for a damaged one.
struct PassStopped {};

}  // namespace detail

// One journal to merge, and what to remember of it once merged.
struct SyncFolderBackend::Merge {
    const detail::Journal* journal = nullptr;
    std::string fileName;
    platform::files::FileStamp stamp;
    std::string hash;
    bool remembersFile = true;  ///< record the file, so that it is not read again unchanged
    bool peerSeen = false;      ///< the journal speaks for its computer (not a copy)
};

}  // namespace korvala::userdata
