#pragma once
// Opening the learner's store at start: the one place that decides what becomes of a file that
// cannot be opened, and the one that moves files aside.
//
// Only what SQLite itself proves damaged is moved aside (having opened and read it, SQLite finds
// it damaged or no database, its quick check fails, or its schema is not ours), and what cannot
// hold a save at all (a folder, a device or a link where a side file should be). Every other
// failure leaves every file exactly as it is and is offered again (`notNow`): another program
// holding the store, a side file that is read-only or another user's, a disk that reported an
// error, is read-only or full, a journal mode that cannot be set, a lack of memory. A store from
// a newer Korvala is left as it is too, and not offered again. A side file that cannot hold a
// save goes aside alone and the main file is opened without it; a damaged main file goes with
// its side files; side files found without their main file go as they are. Each copy moved aside
// is named in a list beside the store ("userdata.sqlite.moved-aside") until the learner has
// closed the notice that told of it, so that a start ended before its window showed leaves the
// next start to tell.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

/// What came of opening the store at start.
struct StoreOpening {
    enum class Outcome {
        opened,  ///< `store` is the learner's store (new and empty when a damaged one went aside)
        notNow,  ///< it cannot be opened now (another program holds it, a file cannot be written,
                 ///< the disk reported an error or is full, no memory): every file is as it was,
                 ///< and another try may open it
        absent,  ///< it cannot be had (a newer Korvala's, a folder in its place, a copy that could
                 ///< not be moved aside)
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

    /// Makes the store object over a file; what it throws is judged as the header says.
    using MakeStore =
        std::function<std::shared_ptr<UserDataStore>(const std::filesystem::path& file)>;

    /// Opens the store at `file` as the header says. Never throws for what it finds; every
    /// sentence of `notice` is logged too.
    static StoreOpening open(const std::filesystem::path& file);
    /// As `open(file)`, the store made by `make` (a test's stand-in for what making it meets).
    static StoreOpening open(const std::filesystem::path& file, const MakeStore& make);
};

/// The list of copies moved aside beside the store at `file`.
std::filesystem::path listOfCopiesMovedAside(const std::filesystem::path& file);

/// The learner has closed the notice that told of the copies in `list`: they are not told of
/// again. The copies themselves stay.
void forgetCopiesMovedAside(const std::filesystem::path& list) noexcept;

}  // namespace korvala::userdata
