// The sign page's reads: their order, the four states, the focused sign and the reload that a
// new dictionary brings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/sign/SignPageModel.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala {
namespace {

using ui::SignPageModel;
using State = SignPageModel::State;

data::SignVideo video(std::int64_t sign, data::SignVideo::Kind kind, std::string url) {
    data::SignVideo v;
    v.signID = sign;
    v.kind = std::move(kind);
    v.url = std::move(url);
    return v;
}

class SignPageModelTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::shared_ptr<data::DictionaryStore> store = testing::openFixtureStore(dir.path());
    ui::DictionaryHandle handle{store};
    ui::ManualExecutor mainThread;
    ui::Worker worker{0};
    std::unique_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    ui::FocusedValues focused;
    std::vector<std::string> calls;

    ui::SignPageServices services(ui::SignPageReads reads = {}) {
        return ui::SignPageServices{handle,         mainThread, worker,          userData.get(),
                                    userData.get(), &focused,   std::move(reads)};
    }
    // Reads that log their order and pass through to the store.
    ui::SignPageReads loggedReads() {
        ui::SignPageReads reads;
        reads.sign = [this](data::DictionaryStore& s, std::int64_t id) {
            calls.push_back("sign");
            return s.sign(id);
        };
        reads.examples = [this](data::DictionaryStore& s, std::int64_t id) {
            calls.push_back("examples");
            return s.examples(id);
        };
        reads.videos = [this](data::DictionaryStore& s, std::int64_t id) {
            calls.push_back("videos");
            return s.videos(id);
        };
        return reads;
    }
    std::size_t visits() { return userData->recentlyViewed(50).size(); }
};

TEST_F(SignPageModelTest, ReadsSignThenExamplesThenClipsApplyingEachAsItArrives) {
    SignPageModel page(2, services(loggedReads()));
    std::vector<std::string> seen;
    std::size_t examplesAtLoaded = 99;
    QObject::connect(&page, &SignPageModel::stateChanged, [&] {
        seen.push_back("state");
        examplesAtLoaded = page.examples().size();
    });
    QObject::connect(&page, &SignPageModel::examplesChanged, [&] { seen.push_back("examples"); });
    QObject::connect(&page, &SignPageModel::signerClipsChanged, [&] { seen.push_back("clips"); });
    EXPECT_EQ(page.state(), State::loading);
    EXPECT_FALSE(page.focusedSign());

    mainThread.runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"sign", "examples", "videos"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"state", "examples", "clips"}));
    EXPECT_EQ(examplesAtLoaded, 0u);  // the entry shows before its examples arrive
    EXPECT_EQ(page.state(), State::loaded);
    EXPECT_EQ(page.sign()->gloss, "tea");
    EXPECT_EQ(page.examples().size(), 3u);
    // Only the main video, not the example or validation clips.
    EXPECT_EQ(page.signerClips(), std::vector<std::string>{"https://media.example.test/tea.mp4"});
    EXPECT_EQ(visits(), 1u);
    EXPECT_EQ(page.title(false), "tea");
    EXPECT_EQ(page.title(true), "");

    const ui::FocusedSign expected{2, "tea", "tī", "tea-2.png", false};
    EXPECT_EQ(page.focusedSign(), expected);
    EXPECT_EQ(focused.focusedSign(), expected);
    const auto activity = page.activity();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->title, "tea");
    EXPECT_EQ(activity->signID, 2);
    EXPECT_EQ(activity->webPageURL, ui::AppRoute::webURL(2));
}

TEST_F(SignPageModelTest, OnlyMainClipsInStoreOrder) {
    using Kind = data::SignVideo::Kind;
    auto reads = loggedReads();
    reads.videos = [](data::DictionaryStore&, std::int64_t) {
        return std::vector<data::SignVideo>{
            video(1, Kind::main(), "a.mp4"), video(1, Kind::example(2), "ex.mp4"),
            video(1, Kind::validation(), "v.mp4"), video(1, Kind::other("x"), "o.mp4"),
            video(1, Kind::main(), "b.mp4")};
    };
    SignPageModel page(1, services(reads));
    mainThread.runPending();
    EXPECT_EQ(page.signerClips(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
}

TEST_F(SignPageModelTest, AnUnknownSignIsMissingAfterAllThreeReadsAndIsNotRecorded) {
    SignPageModel page(9999, services(loggedReads()));
    mainThread.runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"sign", "examples", "videos"}));
    EXPECT_EQ(page.state(), State::missing);
    EXPECT_FALSE(page.focusedSign());
    EXPECT_FALSE(page.activity());
    EXPECT_FALSE(focused.focusedSign());
    EXPECT_EQ(page.title(false), "");
    EXPECT_EQ(visits(), 0u);
}

TEST_F(SignPageModelTest, AFailedSignReadIsAPlainSentenceWithItsDetailAndRetryReadsAgain) {
    auto reads = loggedReads();
    int failures = 1;
    reads.sign = [&](data::DictionaryStore& s, std::int64_t id) -> std::optional<data::Sign> {
        calls.push_back("sign");
        if (failures-- > 0)
            throw platform::sql::Error(platform::sql::ErrorKind::busy, 5, 5, "database is locked");
        return s.sign(id);
    };
    SignPageModel page(2, services(reads));
    mainThread.runPending();
    EXPECT_EQ(page.state(), State::failed);  // not "missing"
    EXPECT_EQ(page.errorMessage(), "Korvala's data is busy. Try again in a moment.");
    EXPECT_EQ(page.errorDetails(), "database is locked");
    EXPECT_EQ(calls, std::vector<std::string>{"sign"});
    EXPECT_EQ(visits(), 0u);

    page.retry();
    EXPECT_EQ(page.state(), State::loading);
    mainThread.runPending();
    EXPECT_EQ(page.state(), State::loaded);
    EXPECT_TRUE(page.errorMessage().isEmpty());
    EXPECT_TRUE(page.errorDetails().isEmpty());
    EXPECT_EQ(visits(), 1u);

    page.retry();  // only from the error state
    mainThread.runPending();
    EXPECT_EQ(page.loads(), 2);
}

TEST_F(SignPageModelTest, FailedExampleAndVideoReadsGiveEmptyListsAndTheSignStillLoads) {
    auto reads = loggedReads();
    reads.examples = [](data::DictionaryStore&, std::int64_t) -> std::vector<data::SignExample> {
        throw std::runtime_error("no");
    };
    reads.videos = [](data::DictionaryStore&, std::int64_t) -> std::vector<data::SignVideo> {
        throw std::runtime_error("no");
    };
    SignPageModel page(2, services(reads));
    mainThread.runPending();
    EXPECT_EQ(page.state(), State::loaded);
    EXPECT_TRUE(page.examples().empty());
    EXPECT_TRUE(page.signerClips().empty());
    EXPECT_EQ(visits(), 1u);
}

TEST_F(SignPageModelTest, WithoutAStoreItWaitsThenLoadsOnceWhenOneArrives) {
    handle.set(nullptr);
    SignPageModel page(2, services(loggedReads()));
    mainThread.runPending();
    EXPECT_EQ(page.state(), State::loading);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(visits(), 0u);

    handle.set(store);
    mainThread.runPending();
    EXPECT_EQ(page.state(), State::loaded);
    EXPECT_EQ(page.loads(), 1);
    EXPECT_EQ(visits(), 1u);
}

TEST_F(SignPageModelTest, ASwappedDictionaryReloadsOnceAndRecordsNoSecondVisit) {
    SignPageModel page(2, services(loggedReads()));
    mainThread.runPending();
    ASSERT_EQ(page.loads(), 1);

    testing::TempDir other;
    auto next = testing::openFixtureStore(other.path());
    handle.set(next);
    handle.set(next);  // the same store again is no change
    mainThread.runPending();
    EXPECT_EQ(page.loads(), 2);
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(page.state(), State::loaded);
    EXPECT_EQ(visits(), 1u);

    handle.set(nullptr);  // losing the store keeps the page as it is
    mainThread.runPending();
    EXPECT_EQ(page.loads(), 2);
    EXPECT_EQ(page.state(), State::loaded);
}

TEST_F(SignPageModelTest, ASwapDuringALoadDropsTheOlderReads) {
    ui::Worker queued{1};
    auto reads = loggedReads();
    ui::SignPageServices s{handle,         mainThread, queued, userData.get(),
                           userData.get(), &focused,   reads};
    SignPageModel page(2, s);
    testing::TempDir other;
    handle.set(testing::openFixtureStore(other.path()));
    for (int i = 0; i < 8; ++i) {
        queued.waitForDone();
        mainThread.runPending();
    }
    EXPECT_EQ(page.state(), State::loaded);
    // The first load's chain stops after its sign read; only the second reads on.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "examples"), 1);
    EXPECT_EQ(visits(), 1u);
}

// A page that has shown its sign and goes before its clips were read (its window closed, the
// program quitting on an ending signal) still records the visit, also while a sync import holds
// the writer: the save waits for the import's batch and is never dropped.
TEST_F(SignPageModelTest, APageGoneBeforeItsClipsWereReadStillRecordsTheVisit) {
    testing::TempDir data;
    userdata::UserDataStore onFile(data / "userdata.sqlite");
    ui::Worker queued{1};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto reads = loggedReads();
    reads.examples = [released](data::DictionaryStore& s, std::int64_t id) {
        released.wait();  // still reading when the page goes
        return s.examples(id);
    };
    ui::SignPageServices s{handle, mainThread, queued, &onFile, &onFile, &focused, reads};
    auto page = std::make_unique<SignPageModel>(2, s);
    queued.waitForDone();
    mainThread.runPending();
    ASSERT_EQ(page->state(), State::loaded);
    ASSERT_TRUE(onFile.recentlyViewed(0).empty());

    std::promise<void> entered;
    std::thread import([&] {
        onFile.applyMirroredChanges([&](platform::sql::Database& db) {
            db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (7, 0)");
            entered.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return userdata::RecordTypes{userdata::RecordType::favouriteSign};
        });
    });
    entered.get_future().wait();
    page.reset();
    release.set_value();
    import.join();
    queued.waitForDone();
    const auto history = onFile.recentlyViewed(0);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].signID, 2);
    EXPECT_TRUE(onFile.isFavourite(7)) << "the import's batch was lost";
}

TEST_F(SignPageModelTest, SavingTheSignAnywhereUpdatesTheFocusedSignWithoutReloading) {
    SignPageModel page(2, services(loggedReads()));
    mainThread.runPending();
    int changes = 0;
    QObject::connect(&focused, &ui::FocusedValues::focusedSignChanged, [&] { ++changes; });
    userData->toggleFavourite(2);
    mainThread.runPending();
    EXPECT_TRUE(focused.focusedSign()->isFavourite);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.loads(), 1);
}

TEST_F(SignPageModelTest, WithoutUserDataNothingIsRecordedAndTheSignIsNotSaved) {
    ui::SignPageServices s{handle, mainThread, worker, nullptr, nullptr, &focused, {}};
    SignPageModel page(2, s);
    mainThread.runPending();
    EXPECT_EQ(page.state(), State::loaded);
    EXPECT_FALSE(page.focusedSign()->isFavourite);
    EXPECT_EQ(visits(), 0u);
}

TEST_F(SignPageModelTest, APageGoneWithdrawsTheFocusedSignItPublished) {
    auto page = std::make_unique<SignPageModel>(2, services());
    mainThread.runPending();
    ASSERT_TRUE(focused.focusedSign());
    page.reset();
    EXPECT_FALSE(focused.focusedSign());
}

}  // namespace
}  // namespace korvala
