/*
 * Drives a SyncMonitor through a fake backend and compares its status, its console text and the
 * changes it announces with what is expected. Account answers are pulled: refreshAccountStatus
 * asks the backend, which returns an answer or throws. Sync events are pushed: the backend posts
 * them, and the monitor sees them once startObservingSyncEvents has been called. The helper feed
 * turns one Input into one such question or event, and reach uses the same two paths to put a new
 * monitor into a chosen state. The table test combines both to check each state against each
 * input.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "korvala/userdata/SyncMonitor.hpp"

namespace korvala::userdata {
namespace {

class FakeBackend final : public SyncBackend {
  public:
    // Must hold a value whenever failure is empty, because accountStatus dereferences it without a
    // check.
    std::optional<AccountStatus> answer = AccountStatus::available;
    // Takes precedence over answer and stays set after the throw, so it has to be reset before an
    // ordinary answer can come through again.
    std::optional<SyncError> failure;

    AccountStatus accountStatus() override {
        if (failure)
            throw *failure;
        return *answer;
    }
    void send(const SyncEvent& event) { post(event); }
    // Neither an end instant nor an error: the monitor takes such an event as a sync still in
    // progress.
    void sendRunning(int type = SyncEvent::importType) { send({type, std::nullopt, std::nullopt}); }
    // An end instant without an error means success. The tests need the instant to be present,
    // whatever its value.
    void sendEnded(int type = SyncEvent::exportType) { send({type, Instant{}, std::nullopt}); }
    void sendFailed(SyncError error, int type = SyncEvent::exportType) {
        send({type, Instant{}, std::move(error)});
    }
};

// Carries a code, which is how the monitor can tell a full quota from other failures. The two
// texts differ on purpose: the console line is expected to show the longer one, the failed status
// the plain one.
SyncError serviceError(int code, std::string text) {
    return SyncError(text + " (service)", text, code);
}
// The same pair of texts without a code, so it can end only in a failed status.
SyncError otherError(std::string text) {
    return SyncError(text + " (description)", text);
}

using S = SyncStatus;

enum class Input {
    noAccount,
    restricted,
    available,
    undetermined,
    temporarilyUnavailable,
    accountFailed,
    running,
    ended,
    quotaExceeded,
    otherError
};

void feed(FakeBackend& backend, SyncMonitor& monitor, Input input) {
    // The reset comes first because reaching the failed state leaves failure set. Without it
    // accountStatus would throw the old error instead of returning a.
    auto ask = [&](AccountStatus a) {
        backend.failure.reset();
        backend.answer = a;
        monitor.refreshAccountStatus();
    };
    switch (input) {
        case Input::noAccount:
            ask(AccountStatus::noAccount);
            break;
        case Input::restricted:
            ask(AccountStatus::restricted);
            break;
        case Input::available:
            ask(AccountStatus::available);
            break;
        case Input::undetermined:
            ask(AccountStatus::couldNotDetermine);
            break;
        case Input::temporarilyUnavailable:
            ask(AccountStatus::temporarilyUnavailable);
            break;
        case Input::accountFailed:
            backend.failure = otherError("new");
            monitor.refreshAccountStatus();
            break;
        case Input::running:
            backend.sendRunning();
            break;
        case Input::ended:
            backend.sendEnded();
            break;
        case Input::quotaExceeded:
            backend.sendFailed(serviceError(SyncError::quotaExceededCode, "full"));
            break;
        case Input::otherError:
            // A service error whose code is not the quota code, so the expected status is
            // failed("new") and not quotaExceeded.
            backend.sendFailed(serviceError(3, "new"));
            break;
    }
}

// Puts a new monitor into the given state.
void reach(FakeBackend& backend, SyncMonitor& monitor, const S& target) {
    // Some targets are reached through events, so the caller must have started observing before.
    // The starting state needs no input because a new monitor is already in it.
    switch (target.kind()) {
        case S::Case::starting:
            break;
        case S::Case::upToDate:
            feed(backend, monitor, Input::ended);
            break;
        case S::Case::notSignedIn:
            feed(backend, monitor, Input::noAccount);
            break;
        case S::Case::restricted:
            feed(backend, monitor, Input::restricted);
            break;
        case S::Case::quotaExceeded:
            feed(backend, monitor, Input::quotaExceeded);
            break;
        case S::Case::failed:
            // The text differs from the "new" that feed uses, so the table can tell a kept failure
            // from one replaced by a later failure.
            backend.failure = otherError("old");
            monitor.refreshAccountStatus();
            break;
    }
    ASSERT_EQ(monitor.status(), target);
}

TEST(SyncMonitor, FollowsTheWholeTransitionTable) {
    const S same = S::failed("<same>");  // marks a cell that leaves the status unchanged
    // The order here is the column order of the table below, since row[i] is paired with
    // inputs[i]. A new input needs a new cell at the same place in each row.
    const std::vector<Input> inputs{Input::noAccount,
                                    Input::restricted,
                                    Input::available,
                                    Input::undetermined,
                                    Input::temporarilyUnavailable,
                                    Input::accountFailed,
                                    Input::running,
                                    Input::ended,
                                    Input::quotaExceeded,
                                    Input::otherError};
    const S nsi = S::notSignedIn(), rst = S::restricted(), st = S::starting(), utd = S::upToDate(),
            qe = S::quotaExceeded(), f = S::failed("new");
    // An available account leads back to starting from notSignedIn and restricted, and changes
    // nothing elsewhere. Those two states also ignore running and ended events, while failing
    // events replace them.
    const std::vector<std::pair<S, std::vector<S>>> table{
        {S::starting(), {nsi, rst, same, same, same, f, same, utd, qe, f}},
        {S::upToDate(), {nsi, rst, same, same, same, f, st, same, qe, f}},
        {S::notSignedIn(), {same, rst, st, same, same, f, same, same, qe, f}},
        {S::restricted(), {nsi, same, st, same, same, f, same, same, qe, f}},
        {S::quotaExceeded(), {nsi, rst, same, same, same, f, st, utd, same, f}},
        {S::failed("old"), {nsi, rst, same, same, same, f, st, utd, qe, f}},
    };
    for (const auto& [from, row] : table) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // A new backend and monitor for each cell keep a leftover failure or status from
            // reaching the next one.
            auto backend = std::make_shared<FakeBackend>();
            std::ostringstream console;
            SyncMonitor monitor("iCloud.quorrind.Korvala", backend, &console);
            monitor.startObservingSyncEvents();
            reach(*backend, monitor, from);
            feed(*backend, monitor, inputs[i]);
            // In the failed("old") row, input 2 (available) is marked same and so expects
            // failed("old"), while input 5 (accountFailed) expects failed("new").
            const S expected = row[i] == same ? from : row[i];
            EXPECT_EQ(monitor.status(), expected)
                << "row " << static_cast<int>(from.kind()) << " input " << i;
        }
    }
}

TEST(SyncMonitor, StartsAtStartingAndObservesOnce) {
    auto backend = std::make_shared<FakeBackend>();
    std::ostringstream console;
    SyncMonitor monitor("iCloud.quorrind.Korvala", backend, &console);
    EXPECT_EQ(monitor.status(), S::starting());
    EXPECT_EQ(monitor.containerIdentifier(), "iCloud.quorrind.Korvala");
    backend->sendEnded();
    EXPECT_EQ(monitor.status(), S::starting()) << "events before observing are not seen";
    monitor.startObservingSyncEvents();
    // The second call must not register again, or the single failure below would be printed twice.
    monitor.startObservingSyncEvents();
    backend->sendFailed(otherError("boom"));
    EXPECT_EQ(console.str(), "sync export failed: boom (description)\n")
        << "one registration, one line";
}

TEST(SyncMonitor, ConsoleLineNamesTheEventType) {
    struct Case {
        int type;
        SyncError error;
        const char* line;
        S status;
    };
    // Types 0, 1 and 2 have their own words and 7 stands for a type outside them. The second row
    // shows that a quota error prints like other failures but gives its own status.
    const std::vector<Case> cases{
        {0, otherError("a"), "sync setup failed: a (description)\n", S::failed("a")},
        {1, serviceError(25, "quota"), "sync import failed: quota (service)\n", S::quotaExceeded()},
        {2, otherError("not a service error"),
         "sync export failed: not a service error (description)\n",
         S::failed("not a service error")},
        {7, serviceError(4, "net"), "sync unknown failed: net (service)\n", S::failed("net")},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<FakeBackend>();
        std::ostringstream console;
        SyncMonitor monitor("c", backend, &console);
        monitor.startObservingSyncEvents();
        backend->sendRunning(c.type);
        backend->sendEnded(c.type);
        EXPECT_EQ(console.str(), "") << "only failures are printed";
        backend->sendFailed(c.error, c.type);
        EXPECT_EQ(console.str(), c.line);
        EXPECT_EQ(monitor.status(), c.status);
    }
}

TEST(SyncMonitor, ObserverHearsOnlyRealChangesAndNothingAfterTheMonitorIsGone) {
    auto backend = std::make_shared<FakeBackend>();
    std::vector<S> heard;
    {
        // Declared before the monitor and therefore destroyed after it, so the stream outlives the
        // monitor that writes to it.
        std::ostringstream console;
        SyncMonitor monitor("c", backend, &console);
        // Setting the observer does not report the current status: heard begins with upToDate, not
        // with starting.
        monitor.setStatusObserver([&](const S& s) { heard.push_back(s); });
        monitor.startObservingSyncEvents();
        backend->sendRunning();  // starting -> starting: no change
        backend->sendEnded();
        backend->sendEnded();
        backend->sendRunning();
    }
    backend->sendEnded();  // the monitor is gone: nothing happens
    // Four events give two entries: the first ended moves starting to upToDate, the second changes
    // nothing, and the last running moves back to starting.
    EXPECT_EQ(heard, (std::vector<S>{S::upToDate(), S::starting()}));
}

TEST(SyncStatus, EqualityAndActionable) {
    EXPECT_EQ(S::failed("x"), S::failed("x"));
    // The message is part of equality, so a failure with a new text counts as a different status.
    EXPECT_NE(S::failed("x"), S::failed("y"));
    for (const auto& [status, actionable] :
         std::vector<std::pair<S, bool>>{{S::starting(), false},
                                         {S::upToDate(), false},
                                         {S::notSignedIn(), true},
                                         {S::restricted(), false},
                                         {S::quotaExceeded(), true},
                                         {S::failed("x"), false},
                                         {S::failed(""), false}}) {
        EXPECT_EQ(status.isActionable(), actionable);
    }
}

TEST(LocalSyncBackend, ReportsNoAccountSoTheScreensLeaveStarting) {
    auto backend = std::make_shared<LocalSyncBackend>();
    // Built without a console stream, which the constructor allows.
    SyncMonitor monitor("iCloud.quorrind.Korvala", backend);
    monitor.startObservingSyncEvents();
    // The refresh is what moves the status, because observing alone does not ask for the account.
    monitor.refreshAccountStatus();
    EXPECT_EQ(monitor.status(), S::notSignedIn());
}

}  // namespace
}  // namespace korvala::userdata
