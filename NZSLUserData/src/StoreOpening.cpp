#include "korvala/userdata/StoreOpening.hpp"

#include <new>
#include <optional>
#include <vector>

#include "CopiesMovedAside.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/userdata/UserDataStoreError.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;

namespace {

using C = UserDataStoreError::Case;
using Outcome = StoreOpening::Outcome;

// What is said of a copy just moved aside waits for the next opening: whether the saved data
// then opened, or new saved data was made, or neither could be had.
struct MovedAside {
    std::string said;
    bool mainFile = false;

    std::string opened() const {
        return said + (mainFile ? " and Korvala has started with new, empty saved data."
                                : " and the saved data was opened without it.");
    }
    std::string notOpened(const std::exception& error) const {
        const auto* e = dynamic_cast<const UserDataStoreError*>(&error);
        if (!mainFile)
            return said + ". " + (e ? e->message() : std::string(error.what()));
        if (e && e->kind() == C::diskFull)
            return said + ". Saved data cannot be kept until there is room on the disk.";
        return said + ". New saved data could not be made: " + error.what();
    }
};

// One start's opening: its notice and the copies it has moved aside or still has to tell of.
class Opening {
  public:
    Opening(const fs::path& file, const StoreOpening::MakeStore& make)
        : file_(file), make_(make), list_(listOfCopiesMovedAside(file)) {}

    StoreOpening run();

  private:
    void add(const std::string& text) {
        result_.notice = result_.notice.empty() ? text : result_.notice + " " + text;
    }
    // Said to the learner, and logged with it.
    void tell(const std::string& text) {
        add(text);
        platform::log::warning("korvala.userdata", text);
    }
    void tellOfEarlierCopies();
    StoreOpening failed(const std::exception& error, Outcome outcome);
    // Moves aside what `error` names; false when it could not be moved (said so).
    bool moveAside(const UserDataStoreError& error);

    fs::path file_;
    const StoreOpening::MakeStore& make_;
    fs::path list_;
    std::vector<fs::path> copies_;
    // The list there could not be read: it is left as it is, never written over.
    bool listKept_ = false;
    std::optional<MovedAside> moved_;
    StoreOpening result_;
};

void Opening::tellOfEarlierCopies() {
    auto found = detail::readCopiesList(list_, file_);
    copies_ = std::move(found.copies);
    for (const auto& copy : copies_)
        tell("An earlier start of Korvala moved saved data it could not use to " + copy.string() +
             ".");
    if (found.unreadable) {
        listKept_ = true;
        tell("The list of saved data moved aside at " + list_.string() + " could not be read (" +
             *found.unreadable + ").");
    }
    if (!copies_.empty() || listKept_)
        result_.listOfCopies = list_;
    else if (found.present)
        platform::files::removeQuietly(list_);  // nothing left there to tell of
}

StoreOpening Opening::failed(const std::exception& error, Outcome outcome) {
    // The cause was logged where it was caught.
    const std::string said = moved_ ? moved_->notOpened(error) : std::string(error.what());
    if (moved_)
        tell(said);
    else
        add(said);
    result_.outcome = outcome;
    if (outcome == Outcome::notNow)
        result_.notNowReason = said;
    return std::move(result_);
}

// Whether another try may open the store once the cause has passed: every failure but SQLite's
// own proof of damage (and a store of a newer Korvala's, which no try of this one can open).
bool mayOpenLater(UserDataStoreError::Case kind) {
    return kind == C::unavailable || kind == C::readOnlyDatabase || kind == C::readOnlyDisk ||
           kind == C::diskFull;
}

// What a failure of no typed kind (no memory, a file system error) is said as: the store cannot
// be opened now, and is left as it is.
UserDataStoreError notNowFor(const fs::path& file, const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return UserDataStoreError(C::unavailable, file, "there was not enough memory");
    return UserDataStoreError(C::unavailable, file, error.what());
}

bool Opening::moveAside(const UserDataStoreError& error) {
    if (moved_)
        tell(moved_->said + ".");
    moved_.reset();
    const bool sideFile = error.path() != file_;
    fs::path aside;
    try {
        aside = sideFile ? platform::files::moveAside(error.path())
                         : platform::files::moveAside(file_, {"-wal", "-shm"});
    } catch (const std::exception& moving) {
        tell("The saved data at " + error.path().string() + " could not be opened (" +
             error.detail() + ") and could not be moved aside (" + moving.what() +
             "). It has been left as it is.");
        return false;
    }
    copies_.push_back(aside);
    if (!listKept_)
        detail::writeCopiesList(list_, copies_);
    result_.listOfCopies = list_;
    if (sideFile)
        moved_ = MovedAside{"Part of the saved data, " + error.path().filename().string() +
                                ", could not be used (" + error.detail() + "). It was kept as " +
                                aside.string(),
                            false};
    else
        moved_ = MovedAside{"The saved data could not be opened (" + error.detail() +
                                "). It was kept in " + aside.string(),
                            true};
    return true;
}

StoreOpening Opening::run() {
    tellOfEarlierCopies();
    // Each round moves one thing aside: at most both side files, then the main file.
    for (int round = 0; round < 5; ++round) {
        try {
            result_.store = make_(file_);
            if (moved_)
                tell(moved_->opened());
            result_.outcome = Outcome::opened;
            return std::move(result_);
        } catch (const UserDataStoreError& error) {
            platform::log::warning("korvala.userdata",
                                   "the saved data could not be opened: " + error.message());
            if (mayOpenLater(error.kind()))
                return failed(error, Outcome::notNow);
            // Only what is proven damaged goes aside. A folder in the file's place is no saved
            // data of anyone's: left alone, absent.
            std::error_code ec;
            if (error.kind() != C::unusableDatabase ||
                fs::is_directory(fs::symlink_status(file_, ec)) || round == 4)
                return failed(error, Outcome::absent);
            if (!moveAside(error)) {
                result_.outcome = Outcome::absent;
                return std::move(result_);
            }
        } catch (const std::exception& error) {
            // No memory, a file system's error, SQLite's of an unforeseen kind: none proves
            // anything of the files, which stay as they are for another try.
            platform::log::warning(
                "korvala.userdata",
                std::string("the saved data could not be opened: ") + error.what());
            return failed(notNowFor(file_, error), Outcome::notNow);
        }
    }
    result_.outcome = Outcome::absent;
    return std::move(result_);
}

}  // namespace

StoreOpening StoreOpening::open(const fs::path& file) {
    return open(file, [](const fs::path& at) { return std::make_shared<UserDataStore>(at); });
}

StoreOpening StoreOpening::open(const fs::path& file, const MakeStore& make) {
    return Opening(file, make).run();
}

fs::path listOfCopiesMovedAside(const fs::path& file) {
    return file.string() + ".moved-aside";
}

void forgetCopiesMovedAside(const fs::path& list) noexcept {
    platform::files::removeQuietly(list);
}

}  // namespace korvala::userdata
