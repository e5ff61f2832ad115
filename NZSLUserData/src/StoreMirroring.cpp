// What the mirroring layer asks of the store: its changes, made beside the store's own saves
// and never ahead of them, and the fold of the log once its commits are in.
#include <chrono>
#include <thread>

#include "StoreChange.hpp"
#include "korvala/platform/WriteStop.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

void UserDataStore::applyMirroredChanges(const std::function<RecordTypes(Database&)>& body) {
    platform::writes::check();
    Database& connection = mirroring();
    RecordTypes changed;
    // Another program's lock is waited for outside the gate, a try at a time, so that a save of
    // the learner's (which takes the gate first) never waits behind a change that itself waits;
    // after as long as a connection waits for a lock, the change gives up as it always did.
    const auto givenUp = std::chrono::steady_clock::now() + mirroredLockWait;
    for (;;) {
        bool began = false;
        try {
            // A change of the store's own waiting for the gate goes first.
            GateHold gate(writeGate_, WriteGate::Priority::yielding);
            const FailingWhenBusy failing(connection);
            connection.write([&](Database& db) {
                // The write lock is held: inside, the connection waits as it always does.
                began = true;
                db.failWhenBusy(false);
                changed = body(db);
            });
            break;
        } catch (const SqliteError& e) {
            if (e.kind() != platform::sql::ErrorKind::busy || began ||
                std::chrono::steady_clock::now() >= givenUp)
                throw;
        }
        std::this_thread::sleep_for(mirroredLockRetry);
        platform::writes::check();  // another instance took the store meanwhile
    }
    notify(changed);
}

bool UserDataStore::settleMirroredChanges(OwnReads ownReads) {
    if (file_ == ":memory:")
        return true;
    Database& connection = mirroring();
    GateHold gate(writeGate_, WriteGate::Priority::yielding);
    // The mirrored commits were not synced one by one (`synchronous = NORMAL`); a copy that
    // completes syncs the log before it and the main file after it, so only a whole copy makes
    // them safe. The log is then emptied, unless a reader is still inside it. Another
    // program's reader is never waited for: it would hold every save behind this fold for as
    // long as it reads. The store's own reads are short and hold its connection for as long as
    // they are inside the log: holding the connection (after the gate, in the order a save
    // takes them) waits for the one under way and keeps the next out.
    const auto fold = [&] { return connection.checkpoint(Database::CheckpointMode::truncate); };
    const auto done =
        ownReads == OwnReads::wait ? db_->read([&](Database&) { return fold(); }) : fold();
    logHeld_ = !done.emptied;
    return done.whole();
}

}  // namespace korvala::userdata
