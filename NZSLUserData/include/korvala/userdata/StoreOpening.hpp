#pragma once
// Opening the learner's store at start: the one place that decides what becomes of a file that
// cannot be opened, and the one that moves files aside.
//
// Only what is proven damaged is moved aside (SQLite finds it damaged or no database, its quick
// check fails, its schema is not ours, SQLite refuses a side file); a store another program
// holds, on a disk that reported an error, or that could not be opened for want of memory is
// left exactly as it is, and so is one that is read-only, on a full disk or from a newer
// Korvala. A side file that cannot be used goes aside alone and the main file is opened without
// it; a damaged main file goes with its side files; side files found without their main file go
// as they are. Each copy moved aside is named in a list beside the store
// ("userdata.sqlite.moved-aside") until the learner has closed the notice that told of it, so
// that a start ended before its window showed leaves the next start to tell.
#include <filesystem>
#include <memory>
#include <string>

#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

/// What came of opening the store at start.
struct StoreOpening {
    enum class Outcome {
        opened,  ///< `store` is the learner's store (new and empty when a damaged one went aside)
        notNow,  ///< another program holds it, or the disk reported an error: every file is as it
                 ///< was, and another try may open it
        absent,  ///< it cannot be had (read-only, a full disk, a newer Korvala, a folder in its
                 ///< place, a copy that could not be moved aside)
    };
    Outcome outcome = Outcome::absent;
    std::shared_ptr<UserDataStore> store;
    /// What the learner is told, one sentence after another; empty when there is nothing.
    std::string notice;
    /// With `notNow`: the sentence that says why the saved data cannot be opened now.
    std::string notNowReason;
    /// The list of copies that `notice` tells of, for `forgetCopiesMovedAside` once the learner
    /// has closed the notice; empty when it tells of none.
    std::filesystem::path listOfCopies;

    /// Opens the store at `file` as the header says. Never throws for what it finds; every
    /// sentence of `notice` is logged too.
    static StoreOpening open(const std::filesystem::path& file);
};

/// The list of copies moved aside beside the store at `file`.
std::filesystem::path listOfCopiesMovedAside(const std::filesystem::path& file);

/// The learner has closed the notice that told of the copies in `list`: they are not told of
/// again. The copies themselves stay.
void forgetCopiesMovedAside(const std::filesystem::path& list) noexcept;

}  // namespace korvala::userdata
