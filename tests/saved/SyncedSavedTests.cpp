/*
 * Plays out a sync between two computers and checks what the second one's Saved screen then shows.
 * SavedWindow puts a monitor, a status model, a screen model and the screen over one Computer's
 * store and backend. The test toggles a favourite in one store, synchronises that backend,
 * exchanges, then synchronises the other. The window has to be settled before its models are read,
 * because its main-thread work waits on an executor that the test runs by hand.
 */
#include <QApplication>

#include "../sync/SyncTestSupport.hpp"
#include "SavedFixture.hpp"
#include "korvala/ui/saved/SavedScreens.hpp"

namespace korvala::ui {
namespace {

using userdata::SyncStatus;
using userdata::testing::Computer;

// The Saved screen of one computer, over its own store and its folder backend's sync state.
struct SavedWindow {
    // The empty deleter leaves the backend with the Computer, so the Computer must outlive this
    // window.
    explicit SavedWindow(Computer& computer, DictionaryHandle& dictionary)
        : monitor(std::make_shared<userdata::SyncMonitor>(
              "c",
              std::shared_ptr<userdata::SyncBackend>(computer.backend.get(),
                                                     [](userdata::SyncBackend*) {}),
              &console)),
          sync(monitor, mainThread),
          model({computer.store.get(),
                 computer.store.get(),
                 &sync,
                 &router,
                 &dictionary,
                 &mainThread,
                 &worker,
                 {}}),
          screen(model, rows(computer), router) {
        monitor->startObservingSyncEvents();
        monitor->refreshAccountStatus();
        settle();
    }
    RowContext rows(Computer& computer) {
        RowContext context;
        context.userData = computer.store.get();
        context.queryContainer = computer.store.get();
        context.mainThread = &mainThread;
        return context;
    }
    void settle() {
        mainThread.runPending();
        mainThread.runPending();
    }

    // Members are built in this order: the monitor takes the console's address, and the later ones
    // take addresses of those above them, so the executors and router have to stay first.
    std::ostringstream console;
    ManualExecutor mainThread;
    Worker worker{0};
    Router router{false};
    std::shared_ptr<userdata::SyncMonitor> monitor;
    SyncStatusModel sync;
    SavedScreenModel model;
    SavedScreen screen;
};

TEST(SavedAcrossComputers, AFavouriteSavedOnOneShowsOnTheOtherOnceItsFolderIsChosen) {
    DictionaryHandle dictionary(testing::sharedDictionary());
    Computer a;
    Computer b;
    b.defaults.remove("sync.folder");  // b has not chosen a folder yet
    SavedWindow onB(b, dictionary);
    EXPECT_EQ(onB.sync.status(), SyncStatus::notSignedIn());
    EXPECT_TRUE(onB.model.showsEmptyState());
    EXPECT_FALSE(onB.screen.emptyState()->note()->isHidden());

    a.store->toggleFavourite(2);
    ASSERT_EQ(a.backend->synchronise(), userdata::SyncFolderBackend::Outcome::synchronised);
    userdata::testing::exchange({&a, &b});
    b.defaults.set("sync.folder", b.folder.path().string());  // chosen in Settings
    // The monitor is asked again after the setting is written, before the status is expected to
    // leave notSignedIn.
    onB.monitor->refreshAccountStatus();
    ASSERT_EQ(b.backend->synchronise(), userdata::SyncFolderBackend::Outcome::synchronised);
    onB.settle();

    EXPECT_EQ(onB.sync.status(), SyncStatus::upToDate());
    EXPECT_EQ(onB.model.favouriteIds(), (std::vector<std::int64_t>{2}));
    EXPECT_FALSE(onB.model.showsSyncNote());
    const auto& rows = onB.screen.list()->rowsModel().rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().kind, SavedRow::Kind::section);  // no note section
    onB.settle();
    EXPECT_EQ(onB.model.resolver().summary(2)->gloss, "tea");
}

}  // namespace
}  // namespace korvala::ui
