// The example tile's poster: where it comes from by network cost, and the retry on reconnection.
#include <gtest/gtest.h>

#include "korvala/ui/sign/ExampleMediaModel.hpp"

namespace korvala {
namespace {

using ui::ExamplePosterPlan;

platform::Image picture(int width) {
    return platform::Image::make(width, 3);
}

keying::KeyedClipPreparation preparationWith(std::optional<int> keyedWidth,
                                             std::optional<int> plainWidth) {
    keying::KeyedClipPreparation prepared;
    if (keyedWidth)
        prepared.keyedPoster = picture(*keyedWidth);
    if (plainWidth)
        prepared.poster = picture(*plainWidth);
    return prepared;
}

struct Sources {
    bool costly = true;
    std::optional<keying::KeyedClipPreparation> finished;
    std::optional<platform::Image> keyed = picture(4);
    std::optional<keying::KeyedClipPreparation> prepared = preparationWith(6, 5);
    int keyedReads = 0, preparations = 0, preparationLookups = 0;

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
                    ++preparations;
                    return prepared;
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
    EXPECT_EQ(ui::examplePosterPlan(true, false), ExamplePosterPlan::analysed);
    EXPECT_EQ(ui::examplePosterPlan(false, false), ExamplePosterPlan::preparation);
    EXPECT_EQ(ui::examplePosterPlan(true, true), ExamplePosterPlan::finishedPreparation);
    EXPECT_EQ(ui::examplePosterPlan(false, true), ExamplePosterPlan::finishedPreparation);
}

// A costly network analyses one frame; any other prepares the clip, whose keyed poster (else its
// plain one) the tile shows, and which the player then takes over.
TEST_F(ExampleMediaModelTest, CostlyNetworksAnalyseOneFrameOthersPrepareTheClip) {
    struct Case {
        bool costly;
        std::optional<keying::KeyedClipPreparation> prepared;
        int analysed, preparations;
        std::optional<int> width;
    };
    const Case cases[] = {
        {true, preparationWith(6, 5), 1, 0, 4},
        {false, preparationWith(6, 5), 0, 1, 6},
        {false, preparationWith(std::nullopt, 5), 0, 1, 5},
        {false, preparationWith(std::nullopt, std::nullopt), 0, 1, std::nullopt},
        {false, std::nullopt, 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.costly << " " << c.width.value_or(0));
        sources = Sources{};
        sources.costly = c.costly;
        sources.prepared = c.prepared;
        auto media = tile();
        EXPECT_TRUE(media->showsProgress());
        media->loadPoster();
        mainThread.runPending();
        EXPECT_EQ(sources.keyedReads, c.analysed);
        EXPECT_EQ(sources.preparations, c.preparations);
        EXPECT_FALSE(media->showsProgress());
        if (!c.width) {
            EXPECT_FALSE(media->poster());
            EXPECT_TRUE(media->posterFailed());
            continue;
        }
        ASSERT_TRUE(media->poster());
        EXPECT_EQ(media->poster()->width, *c.width);
        media->loadPoster();  // a poster is kept
        EXPECT_EQ(sources.keyedReads + sources.preparations, 1);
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
    EXPECT_EQ(sources.keyedReads + sources.preparations, 0);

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
    throwing.analysed = [](const std::string&) -> std::optional<platform::Image> {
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
