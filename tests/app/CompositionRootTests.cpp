#include <gtest/gtest.h>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/app/CompositionRoot.hpp"
#include "korvala/media/StubRecorder.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::app {
namespace {

namespace kt = korvala::testing;
namespace fs = std::filesystem;

class CompositionRootTest : public ::testing::Test {
  protected:
    StartOptions options(bool shipped = true) {
        StartOptions o;
        o.groupContainer = dir.path() / "group";
        fs::create_directories(o.groupContainer);
        o.standardDefaultsFile = dir.path() / "defaults.json";
        if (shipped) {
            o.shippedDictionary = dir.path() / "shipped" / "nzsl.db";
            fs::create_directories(o.shippedDictionary.parent_path());
            if (!fs::exists(o.shippedDictionary))
                kt::buildFixtureDatabase(kt::mainDictionaryFixture, o.shippedDictionary);
        }
        o.userDataFile = dir.path() / "data" / "userdata.sqlite";
        fs::create_directories(o.userDataFile.parent_path());
        o.stubRecorder = true;
        o.secrets = std::make_shared<platform::MemorySecretStore>();
        return o;
    }

    kt::TempDir dir;
    ui::ManualExecutor mainThread;
};

TEST_F(CompositionRootTest, FirstRunInstallsTheShippedDictionaryAndMakesEveryService) {
    const auto o = options();
    auto root = compose(o, mainThread, 0);
    ASSERT_TRUE(root.context);
    EXPECT_FALSE(root.dictionaryFailure);
    auto& app = *root.context;
    ASSERT_TRUE(app.dictionary().current());
    EXPECT_TRUE(fs::exists(o.groupContainer / "nzsl.db"));
    EXPECT_EQ(app.updater().installedVersion(), app.dictionary().current()->dataVersion());
    EXPECT_TRUE(app.userData());
    EXPECT_EQ(app.queryContainer(), app.userData().get());
    EXPECT_TRUE(std::dynamic_pointer_cast<media::StubRecorder>(app.recorder()));
    EXPECT_TRUE(app.secrets());
    EXPECT_EQ(app.defaults(), root.standardDefaults);
    EXPECT_EQ(root.sharedDefaults->file(), platform::FileDefaults::sharedFile(o.groupContainer));

    // An installed update reaches every screen through the handle.
    auto next = data::DictionaryStore::openingExistingAt(data::DatabaseLocation(o.groupContainer));
    app.updater().onInstalled()(next);
    EXPECT_EQ(app.dictionary().current(), next);
}

TEST_F(CompositionRootTest, ADictionaryThatWillNotOpenLeavesItsMessageAndNoStore) {
    // Nothing shipped and nothing installed.
    auto root = compose(options(false), mainThread, 0);
    ASSERT_TRUE(root.context);
    ASSERT_TRUE(root.dictionaryFailure);
    EXPECT_FALSE(root.dictionaryFailure->empty());
    EXPECT_FALSE(root.context->dictionary().current());
    EXPECT_EQ(root.context->updater().installedVersion(), 0);
    EXPECT_TRUE(root.context->userData());
}

TEST_F(CompositionRootTest, SecondRunOpensTheInstalledCopy) {
    const auto o = options();
    { auto first = compose(o, mainThread, 0); }
    fs::remove(o.shippedDictionary);
    auto again = o;
    again.shippedDictionary.clear();
    auto root = compose(again, mainThread, 0);
    EXPECT_FALSE(root.dictionaryFailure);
    EXPECT_TRUE(root.context->dictionary().current());
}

TEST_F(CompositionRootTest, LearnerDataThatCannotBeOpenedIsAbsent) {
    auto o = options();
    // A folder where the data file should be: the store cannot open it.
    fs::create_directories(o.userDataFile);
    auto root = compose(o, mainThread, 0);
    EXPECT_FALSE(root.context->userData());
    EXPECT_TRUE(root.context->dictionary().current());
    EXPECT_NE(root.context->queryContainer(), nullptr);  // the shared empty container
}

TEST_F(CompositionRootTest, TheCameraUnlessTheStubIsAskedFor) {
    auto o = options();
    o.stubRecorder = false;
    auto root = compose(o, mainThread, 0);
    EXPECT_TRUE(root.context->recorder());
    EXPECT_FALSE(std::dynamic_pointer_cast<media::StubRecorder>(root.context->recorder()));
}

TEST_F(CompositionRootTest, SyncRunsThroughTheChosenFolderElseStaysLocal) {
    auto o = options();
    {
        auto root = compose(o, mainThread, 0);
        EXPECT_TRUE(std::dynamic_pointer_cast<userdata::LocalSyncBackend>(root.syncBackend));
    }
    const auto folder = dir.path() / "sync";
    fs::create_directories(folder);
    platform::FileDefaults(o.standardDefaultsFile)
        .set(std::string(userdata::SyncFolderBackend::folderKey), folder.string());
    {
        auto root = compose(o, mainThread, 0);
        EXPECT_TRUE(std::dynamic_pointer_cast<userdata::SyncFolderBackend>(root.syncBackend));
    }
    // Without the learner's data there is nothing to carry: local only.
    fs::create_directories(o.userDataFile.parent_path() / "blocked");
    auto blocked = o;
    blocked.userDataFile = o.userDataFile.parent_path() / "blocked";
    auto root = compose(blocked, mainThread, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<userdata::LocalSyncBackend>(root.syncBackend));
}

TEST_F(CompositionRootTest, TheMainRouterTakesLinksFromOutside) {
    auto root = compose(options(), mainThread, 0);
    ASSERT_TRUE(root.mainRouter);
    EXPECT_FALSE(root.mainRouter->usesTabs());
    root.mainRouter->arrive(ui::AppRoute::sign(3700));
    const auto& mac = root.mainRouter->mac();
    const bool shown =
        mac.history().current == 3700 ||
        (!mac.pagePath().empty() && mac.pagePath().back() == ui::AppRoute::sign(3700));
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace korvala::app
