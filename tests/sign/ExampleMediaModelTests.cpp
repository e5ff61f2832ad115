// The example tile's poster: where it comes from by network cost, and the retry on reconnection.
#include <gtest/gtest.h>

#include "korvala/ui/sign/ExampleMediaModel.hpp"

namespace korvala {
namespace {

using ui::ExamplePosterPlan;

platform::Image picture(int width) {
    return platform::Image::make(width, 3);
}

struct Sources {
    bool costly = true;
    std::optional<keying::KeyedClipPreparation> finished;
    std::optional<platform::Image> keyed = picture(4);
    std::optional<platform::Image> plain = picture(5);
    int keyedReads = 0, plainReads = 0, preparationLookups = 0;

    ui::ExamplePosterSources make() {
        return {[this] { return costly; },
                [this](const std::string&) {
                    ++preparationLookups;
                    return finished;
                },
                [this](const std::string&) {
                    ++keyedReads;
                    return keyed;
                },
                [this](const std::string&) {
                    ++plainReads;
                    return plain;
                }};
    }
};

class ExampleMediaModelTest : public ::testing::Test {
  protected:
    ui::ManualExecutor mainThread;
    ui::Worker worker{0};
    Sources sources;
    std::unique_ptr<ui::ExampleMediaModel> tile() {
        return std::make_unique<ui::ExampleMediaModel>("https://m.test/ex.mp4", sources.make(),
                                                       mainThread, worker);
    }
};

TEST(ExamplePosterPlan, CostlyNetworksAskOnlyForOneKeyedFrame) {
    EXPECT_EQ(ui::examplePosterPlan(true, false), ExamplePosterPlan::keyedPoster);
    EXPECT_EQ(ui::examplePosterPlan(false, false), ExamplePosterPlan::plainPoster);
    EXPECT_EQ(ui::examplePosterPlan(true, true), ExamplePosterPlan::finishedPreparation);
    EXPECT_EQ(ui::examplePosterPlan(false, true), ExamplePosterPlan::finishedPreparation);
}

TEST_F(ExampleMediaModelTest, CostlyAndCheapNetworksReadTheirOwnPoster) {
    struct Case {
        bool costly;
        int keyed, plain, width;
    };
    for (const Case c : {Case{true, 1, 0, 4}, Case{false, 0, 1, 5}}) {
        sources = Sources{};
        sources.costly = c.costly;
        auto media = tile();
        EXPECT_TRUE(media->showsProgress());
        media->loadPoster();
        mainThread.runPending();
        EXPECT_EQ(sources.keyedReads, c.keyed) << c.costly;
        EXPECT_EQ(sources.plainReads, c.plain) << c.costly;
        ASSERT_TRUE(media->poster());
        EXPECT_EQ(media->poster()->width, c.width);
        EXPECT_FALSE(media->showsProgress());
        media->loadPoster();  // a poster is kept
        EXPECT_EQ(sources.keyedReads + sources.plainReads, 1);
    }
}

TEST_F(ExampleMediaModelTest, AFinishedPreparationIsReusedKeyedPosterFirst) {
    keying::KeyedClipPreparation preparation;
    preparation.poster = picture(7);
    preparation.keyedPoster = picture(8);
    sources.finished = preparation;
    auto media = tile();
    media->loadPoster();
    EXPECT_EQ(media->poster()->width, 8);
    EXPECT_EQ(sources.keyedReads + sources.plainReads, 0);

    preparation.keyedPoster.reset();
    sources.finished = preparation;
    auto plainOnly = tile();
    plainOnly->loadPoster();
    EXPECT_EQ(plainOnly->poster()->width, 7);
}

TEST_F(ExampleMediaModelTest, AFailedPosterIsTriedAgainOncePerRestoredConnection) {
    sources.keyed.reset();
    auto media = tile();
    media->loadPoster();
    mainThread.runPending();
    EXPECT_TRUE(media->posterFailed());
    EXPECT_FALSE(media->showsProgress());  // the play button alone

    sources.keyed = picture(4);
    media->connectionRestored();
    EXPECT_EQ(media->attempt(), 1);
    EXPECT_TRUE(media->showsProgress());
    mainThread.runPending();
    EXPECT_TRUE(media->poster());
    EXPECT_EQ(sources.keyedReads, 2);

    media->connectionRestored();  // nothing failed: nothing changes
    mainThread.runPending();
    EXPECT_EQ(media->attempt(), 1);
    EXPECT_EQ(sources.keyedReads, 2);
}

TEST_F(ExampleMediaModelTest, AThrowingReadIsAFailedPosterNotACrash) {
    auto throwing = sources.make();
    throwing.keyedPoster = [](const std::string&) -> std::optional<platform::Image> {
        throw std::runtime_error("offline");
    };
    ui::ExampleMediaModel media("u", throwing, mainThread, worker);
    media.loadPoster();
    mainThread.runPending();
    EXPECT_TRUE(media.posterFailed());
}

TEST_F(ExampleMediaModelTest, ThePosterStaysUntilTheClipStarts) {
    auto media = tile();
    media->markClipStarted();  // before play: ignored
    EXPECT_FALSE(media->clipStarted());
    media->loadPoster();
    mainThread.runPending();
    media->play();
    EXPECT_TRUE(media->isPlaying());
    EXPECT_TRUE(media->showsPoster());
    media->markClipStarted();
    EXPECT_FALSE(media->showsPoster());
}

}  // namespace
}  // namespace korvala
