#include "korvala/userdata/SyncFolderBackend.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>

#include <sys/statvfs.h>

#include "SyncFiles.hpp"
#include "SyncIdentity.hpp"
#include "SyncJournal.hpp"
#include "SyncMerge.hpp"
#include "SyncRecords.hpp"
#include "SyncTables.hpp"
#include "SyncUpgrade.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Log.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;
using platform::sql::Database;

namespace {

std::optional<std::uint64_t> freeSpaceBeside(const fs::path& file) {
    struct statvfs space {};
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (::statvfs(folder.c_str(), &space) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

bool isFull(const std::error_code& code) {
    return code == std::errc::no_space_on_device || code.value() == EDQUOT;
}

bool isRefused(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::read_only_file_system ||
           code == std::errc::operation_not_permitted;
}

}  // namespace

SyncFolderBackend::SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults)
    : SyncFolderBackend(store, defaults, Options{}) {}

SyncFolderBackend::SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults,
                                     Options options)
    : store_(store), defaults_(defaults), options_(std::move(options)) {
    if (!options_.writeFile)
        options_.writeFile = detail::writeIntoExistingFolder;
    if (!options_.freeSpace && store_.file() != ":memory:")
        options_.freeSpace = [file = store_.heldFile()] { return freeSpaceBeside(file); };
    options_.importBatch = std::max<std::size_t>(options_.importBatch, 1);
    machine_ = machineFingerprint(options_.machineIDFiles);
    const std::string& machine = machine_;
    store_.applyMirroredChanges([&](Database& db) {
        detail::keepOneRowPerRecord(db);
        db.executeScript(detail::syncTablesSql());
        detail::addMetaColumns(db);
        computer_ = detail::settleComputer(db, machine);
        detail::enrolExisting(db);
        return RecordTypes{};
    });
    // The observer holds the wake-up state, not the backend, so that a store change reported on
    // another thread while the backend goes away touches nothing that is gone.
    storeObserver_ = store_.addChangeObserver([wake = wake_](const RecordTypes&) {
        std::lock_guard lock(wake->mutex);
        wake->changed = true;
        wake->condition.notify_all();
    });
}

SyncFolderBackend::~SyncFolderBackend() {
    stop();
    store_.removeChangeObserver(storeObserver_);
}

std::optional<fs::path> SyncFolderBackend::folder() const {
    auto text = defaults_.string(std::string(folderKey));
    if (!text || text->empty())
        return std::nullopt;
    return fs::path(*text);
}

AccountStatus SyncFolderBackend::accountStatus() {
    auto dir = folder();
    if (!dir)
        return AccountStatus::noAccount;
    std::error_code ec;
    if (!dir->is_absolute() || !fs::is_directory(*dir, ec))
        return AccountStatus::temporarilyUnavailable;
    return AccountStatus::available;
}

std::string SyncFolderBackend::computerID() const {
    std::lock_guard name(nameMutex_);
    return computer_;
}

SyncFolderBackend::PassWork SyncFolderBackend::lastPass() const {
    std::lock_guard pass(passMutex_);
    return work_;
}

SyncFolderBackend::Outcome SyncFolderBackend::synchronise() {
    std::lock_guard pass(passMutex_);
    auto dir = folder();
    if (!dir)
        return Outcome::noFolder;
    std::error_code ec;
    if (!dir->is_absolute() || !fs::is_directory(*dir, ec))
        return Outcome::unavailable;
    work_ = {};

    post({SyncEvent::importType, std::nullopt, std::nullopt});
    std::optional<SyncError> importError;
    bool stopped = false;
    try {
        importError = importJournals(*dir);
    } catch (const detail::PassStopped&) {
        stopped = true;
    } catch (const std::exception& e) {
        importError = SyncError(e.what(), "Changes from the sync folder could not be read.");
    }
    try {
        store_.settleMirroredChanges();
    } catch (const std::exception& e) {
        if (!importError)
            importError = SyncError(e.what(), "Changes from the sync folder could not be read.");
    }
    // Going: what was merged is in the store; this computer's journal is written by the next
    // start, which has every change of this one.
    if (stopped || stopping_)
        return Outcome::synchronised;

    // Exported whatever the import gave: a folder that cannot be read whole still carries this
    // computer's changes, and one that cannot be written still brings the others'.
    post({SyncEvent::exportType, std::nullopt, std::nullopt});
    std::optional<SyncError> exportError;
    try {
        exportJournal(*dir);
    } catch (const detail::PassStopped&) {
        return Outcome::synchronised;
    } catch (const fs::filesystem_error& e) {
        if (isFull(e.code())) {
            exportError =
                SyncError(e.what(), "The sync folder is full.", SyncError::quotaExceededCode);
        } else if (isRefused(e.code())) {
            exportError = SyncError(e.what(), std::string(cannotWriteText));
        } else {
            exportError = SyncError(
                e.what(), "This computer's changes could not be written to the sync folder.");
        }
    } catch (const std::exception& e) {
        exportError =
            SyncError(e.what(), "This computer's changes could not be written to the sync folder.");
    }
    // Failures end the pass, so that the last word is one the learner can act on; a failed
    // export (a full or read-only folder) comes last of all.
    const Instant end = currentInstant();
    if (!importError)
        post({SyncEvent::importType, end, std::nullopt});
    if (!exportError)
        post({SyncEvent::exportType, end, std::nullopt});
    if (importError)
        post({SyncEvent::importType, end, importError});
    if (exportError)
        post({SyncEvent::exportType, end, exportError});
    return Outcome::synchronised;
}

namespace {

// A pass reports its own failures as events; what escapes one is logged, once while it
// repeats, and the next pass tries again.
void notePassFailure(platform::LogOnce& told, const std::string& cause) {
    if (told.first(cause))
        platform::log::warning("korvala.sync", "a sync pass failed: " + cause);
}

}  // namespace

void SyncFolderBackend::start() {
    std::lock_guard lock(wake_->mutex);
    if (worker_.joinable())
        return;
    wake_->stopping = false;
    stopping_ = false;
    worker_ = std::thread([this] { runPasses(); });
}

void SyncFolderBackend::foldHeldLog() {
    std::lock_guard pass(passMutex_);
    try {
        store_.settleMirroredChanges();
    } catch (const std::exception& e) {
        notePassFailure(foldFailure_,
                        std::string("the store's log could not be folded: ") + e.what());
    }
}

void SyncFolderBackend::runPasses() {
    const auto wake = wake_;
    const auto held = [this] { return store_.logSize() > UserDataStore::mirroredLogLimit; };
    std::unique_lock lock(wake->mutex);
    platform::LogOnce lastFailure;
    while (!wake->stopping) {
        wake->changed = false;
        lock.unlock();
        try {
            synchronise();
            lastFailure.forget();
        } catch (const std::exception& e) {
            notePassFailure(lastFailure, e.what());
        } catch (...) {
            notePassFailure(lastFailure, "an error of unknown kind");
        }
        lock.lock();
        // Until the next pass is due, a log that another program's read keeps past its bound
        // is folded again soon after the reader lets go.
        const auto due = std::chrono::steady_clock::now() + options_.interval;
        const auto woken = [&] { return wake->stopping || wake->changed; };
        while (!woken() && std::chrono::steady_clock::now() < due) {
            lock.unlock();
            const bool retry = held();
            lock.lock();
            const auto until =
                retry ? std::min(due, std::chrono::steady_clock::now() + heldLogRetry) : due;
            if (wake->condition.wait_until(lock, until, woken) || !retry)
                continue;
            lock.unlock();
            foldHeldLog();
            lock.lock();
        }
    }
}

void SyncFolderBackend::stop() {
    {
        std::lock_guard lock(wake_->mutex);
        wake_->stopping = true;
        stopping_ = true;
        wake_->condition.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
    stopping_ = false;  // a pass asked for directly afterwards runs whole
}

}  // namespace korvala::userdata
