// The looping player box on the fake engine and the manual clock: loads, keyed preparations,
// suspensions, rates, the swap to the rendered keyed video and the plain fallback.
#include <thread>

#include <gtest/gtest.h>

#include "VideoFakes.hpp"
#include "korvala/ui/video/LoopingPlayerBox.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Suspension = ui::LoopingPlayerBox::Suspension;

namespace {

constexpr ui::LoopingPlayback autoplay{true, true};
const std::string signURL = "https://media.nzsl.nz/signs/1234.mp4";
const std::string otherURL = "https://media.nzsl.nz/signs/5678.mp4";

struct BoxTest : ::testing::Test {
    ui::ManualExecutor clock;
    ui::Worker worker{1};
    kt::FakeKeyedClips clips;
    kt::FakePlayerEngine engine{clock};
    ui::LoopingPlayerBox box{engine, &clips, clock, worker};

    // Lets the worker finish and applies what it hands back on the main thread.
    void settle() {
        worker.waitForDone();
        clock.runPending();
    }
    void pauseByView() {
        box.setWantsToPlay(false);
        box.updatePlayback();
    }
};

TEST_F(BoxTest, ACachedPreparationInstallsWithinTheCallAndStartsWhenTimeMoves) {
    const auto prepared = kt::liveKeyed(signURL);
    clips.finished[signURL] = prepared;
    box.load(signURL, true, autoplay);
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_EQ(engine.lastItem().asset, prepared.asset);
    EXPECT_EQ(engine.lastItem().composition, prepared.composition);
    EXPECT_EQ(engine.lastItem().loopRange, prepared.loopRange);
    EXPECT_EQ(clips.prepares, 0);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_TRUE(engine.isMuted());
    EXPECT_TRUE(box.isKeyed());
    // The first tick only fixes the first time; the picture counts as started once time moves.
    clock.advance(40ms);
    EXPECT_FALSE(box.hasStarted());
    clock.advance(40ms);
    EXPECT_TRUE(box.hasStarted());
}

TEST_F(BoxTest, AnUnpreparedClipShowsNothingUntilItsPreparationArrives) {
    box.load(signURL, true, autoplay);
    EXPECT_TRUE(box.isPreparing());
    EXPECT_EQ(engine.currentItem(), 0u);
    box.updatePlayback();  // nothing to run yet
    EXPECT_FALSE(engine.isPlaying());
    clips.deliver(signURL, kt::liveKeyed(signURL));
    settle();
    EXPECT_FALSE(box.isPreparing());
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_TRUE(engine.isPlaying());
}

TEST_F(BoxTest, ASecondLoadCancelsThePendingPreparation) {
    box.load(signURL, true, autoplay);
    box.load(otherURL, false, autoplay);
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_EQ(engine.lastItem().url, otherURL);
    EXPECT_FALSE(engine.lastItem().asset);
    clips.deliver(signURL, kt::liveKeyed(signURL));
    settle();
    ASSERT_EQ(engine.installs.size(), 1u) << "the first clip is never shown";
    EXPECT_EQ(engine.lastItem().url, otherURL);
}

TEST_F(BoxTest, ASuspensionKeepsTheClipPausedWithItsFirstFrameShowing) {
    box.insertSuspension(Suspension::offScreen);
    box.load(signURL, false, autoplay);
    EXPECT_FALSE(engine.isPlaying());
    clock.advance(200ms);
    EXPECT_FALSE(box.hasStarted());
    engine.becomeReady();
    clock.runPending();
    EXPECT_TRUE(box.hasStarted()) << "the first frame shows";
    EXPECT_FALSE(engine.isPlaying());
    box.removeSuspension(Suspension::offScreen);
    box.updatePlayback();
    EXPECT_TRUE(engine.isPlaying());
    // Both reasons hold playback on their own.
    box.insertSuspension(Suspension::background);
    box.updatePlayback();
    EXPECT_FALSE(engine.isPlaying());
}

TEST_F(BoxTest, SetRateWhilePausedDoesNotPlay) {
    box.load(signURL, false, autoplay);
    pauseByView();
    box.setRate(0.5F);
    EXPECT_EQ(box.rate(), 0.5F);
    EXPECT_EQ(engine.rate(), 0.5F);
    EXPECT_FALSE(engine.isPlaying());
    box.setWantsToPlay(true);
    box.updatePlayback();
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.rate(), 0.5F);
}

struct SwapTest : BoxTest {
    // A live-keyed clip playing, its render finished and the swap armed.
    void armSwap() {
        clips.finished[signURL] = kt::liveKeyed(signURL);
        clips.rendered = kt::renderedKeyed(signURL);
        box.load(signURL, true, autoplay);
        settle();
        clock.advance(80ms);
        ASSERT_TRUE(box.hasStarted());
        ASSERT_TRUE(box.isChangeOverArmed());
        ASSERT_EQ(clips.renders, 1);
    }
};

// A live-keyed clip is keyed once: the player's first pass records its render, and the store
// renders it on its own only when that recording was given up.
TEST_F(BoxTest, ThePlayersFirstPassRecordsTheRenderInsteadOfASecondKeying) {
    for (const bool recorded : {true, false}) {
        clips.records = true;
        clips.renders = 0;
        clips.finished[signURL] = kt::liveKeyed(signURL);
        clips.rendered = kt::renderedKeyed(signURL);
        box.load(signURL, true, autoplay);
        settle();
        ASSERT_TRUE(engine.lastItem().recording) << recorded;
        EXPECT_EQ(clips.renders, 0) << "no second keying while the player records";
        clips.recordingDone(recorded ? clips.rendered : std::nullopt);
        clock.runPending();
        settle();
        // Either way the render ends up armed: recorded, or exported after all.
        EXPECT_TRUE(box.isChangeOverArmed()) << recorded;
        EXPECT_EQ(clips.renders, recorded ? 0 : 1) << recorded;
        box.load(otherURL, false, autoplay);
    }
}

// A loop unloaded in its first pass gives its recording up; the clip is not then keyed a
// second time to store it, whether the view let it go or loaded the same clip again (which
// records on its own, and is rendered by the store only when its own recording is given up).
TEST_F(BoxTest, ALoopUnloadedInItsFirstPassIsNotKeyedAgainToStoreIt) {
    clips.records = true;
    clips.finished[signURL] = kt::liveKeyed(signURL);
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "loaded again" : "let go");
        clips.renders = 0;
        clips.recordings = 0;
        box.load(signURL, true, autoplay);
        ASSERT_EQ(clips.recordings, 1);
        const auto unloaded = clips.recordingDone;
        if (reloaded)
            box.load(signURL, true, autoplay);
        else
            box.tearDown();
        unloaded(std::nullopt);  // the recording of the unloaded loop, given up
        clock.runPending();
        settle();
        EXPECT_EQ(clips.renders, 0);
        if (reloaded) {
            ASSERT_EQ(clips.recordings, 2);
            clips.recordingDone(std::nullopt);  // now the reloaded loop's own, given up
            clock.runPending();
            settle();
            EXPECT_EQ(clips.renders, 1);
        }
        box.tearDown();
    }
}

// Closing a view while its first pass records: the recording ends later on the store's writer
// thread, and its completion must reach neither the box nor anything it held.
TEST(BoxLifetime, ARecordingThatEndsAfterItsBoxHasGoneTouchesNothing) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "stored" : "given up");
        ui::ManualExecutor clock;
        ui::Worker worker{1};
        kt::FakeKeyedClips clips;
        kt::FakePlayerEngine engine{clock};
        clips.records = true;
        clips.finished[signURL] = kt::liveKeyed(signURL);
        auto box = std::make_unique<ui::LoopingPlayerBox>(engine, &clips, clock, worker);
        box->load(signURL, true, autoplay);
        ASSERT_EQ(clips.recordings, 1);
        box.reset();
        std::thread writer([&] {
            clips.recordingDone(recorded ? std::optional(kt::renderedKeyed(signURL))
                                         : std::nullopt);
        });
        writer.join();
        EXPECT_EQ(clock.runPending(), 0) << "nothing is posted for a box that has gone";
        worker.waitForDone();
        EXPECT_EQ(clips.renders, 0);
    }
}

TEST_F(SwapTest, TheRenderReplacesTheLiveKeyedLoopOnlyAtALoopBoundary) {
    armSwap();
    clock.advance(400ms);
    EXPECT_EQ(engine.installs.size(), 1u) << "no swap in the middle of a loop";
    engine.finishLoop();
    clock.runPending();
    ASSERT_EQ(engine.installs.size(), 2u);
    EXPECT_EQ(engine.lastItem().asset, clips.rendered->asset);
    EXPECT_FALSE(engine.lastItem().composition);
    EXPECT_FALSE(engine.lastItem().loopRange);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_TRUE(box.hasStarted()) << "the picture stays on across the swap";
    EXPECT_FALSE(box.isChangeOverArmed());
}

TEST_F(SwapTest, ASwapAfterAPauseLeavesTheClipPaused) {
    armSwap();
    pauseByView();
    engine.finishLoop();
    clock.runPending();
    ASSERT_EQ(engine.installs.size(), 2u);
    EXPECT_FALSE(engine.isPlaying());
}

TEST_F(SwapTest, ARenderForAClipNoLongerShownIsIgnored) {
    clips.finished[signURL] = kt::liveKeyed(signURL);
    clips.rendered = kt::renderedKeyed(signURL);
    box.load(signURL, true, autoplay);
    box.load(otherURL, false, autoplay);  // before the render comes back
    settle();
    EXPECT_FALSE(box.isChangeOverArmed());
    engine.finishLoop();
    clock.runPending();
    ASSERT_EQ(engine.installs.size(), 2u);
    EXPECT_EQ(engine.lastItem().url, otherURL);
}

TEST_F(BoxTest, ARenderOfAnotherURLOrNoRenderArmsNothing) {
    clips.finished[signURL] = kt::liveKeyed(signURL);
    for (const auto& rendered :
         {std::optional<keying::KeyedClipPreparation>{kt::renderedKeyed(otherURL)},
          std::optional<keying::KeyedClipPreparation>{}}) {
        clips.rendered = rendered;
        box.load(signURL, true, autoplay);
        settle();
        EXPECT_FALSE(box.isChangeOverArmed());
    }
    // A preparation that already plays the render starts no render at all.
    const int renders = clips.renders;
    clips.finished[signURL] = kt::renderedKeyed(signURL);
    box.load(signURL, true, autoplay);
    settle();
    EXPECT_EQ(clips.renders, renders);
}

TEST_F(BoxTest, AFailedKeyedLoopFallsBackToThePlainClip) {
    clips.finished[signURL] = kt::liveKeyed(signURL);
    box.load(signURL, true, autoplay);
    clock.advance(80ms);
    ASSERT_TRUE(box.hasStarted());
    engine.fail();
    clock.runPending();
    ASSERT_EQ(engine.installs.size(), 2u);
    EXPECT_EQ(engine.lastItem().url, signURL);
    EXPECT_FALSE(engine.lastItem().asset);
    EXPECT_FALSE(box.isKeyed());
    EXPECT_FALSE(box.hasStarted()) << "hidden until the plain clip starts";
    EXPECT_TRUE(engine.isPlaying());
    clock.advance(80ms);
    EXPECT_TRUE(box.hasStarted());
    // A plain clip that fails has nothing to fall back to.
    engine.fail();
    clock.runPending();
    EXPECT_EQ(engine.installs.size(), 2u);
}

// The wish to play as it stands when the clip is installed decides, not the load's choice.
TEST_F(BoxTest, AClipPausedDuringItsPreparationInstallsPaused) {
    box.load(signURL, true, autoplay);
    pauseByView();
    clips.deliver(signURL, kt::liveKeyed(signURL));
    settle();
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_FALSE(engine.isPlaying());
    engine.becomeReady();
    clock.runPending();
    EXPECT_TRUE(box.hasStarted()) << "its first frame shows";
}

TEST_F(BoxTest, TheFallbackOfAPausedClipStaysPaused) {
    clips.finished[signURL] = kt::liveKeyed(signURL);
    box.load(signURL, true, autoplay);
    pauseByView();
    engine.fail();
    clock.runPending();
    ASSERT_EQ(engine.installs.size(), 2u);
    EXPECT_FALSE(engine.isPlaying());
}

TEST_F(BoxTest, AReadyReportOfTheItemBeforeDoesNotStartTheNextOne) {
    box.insertSuspension(Suspension::offScreen);
    box.load(signURL, false, autoplay);
    const auto first = engine.currentItem();
    box.removeSuspension(Suspension::offScreen);
    box.load(otherURL, false, autoplay);
    engine.becomeReady(first);  // late, about the item that was removed
    clock.runPending();
    EXPECT_FALSE(box.hasStarted());
}

TEST_F(BoxTest, AutoplayOffLoadsPausedAndTearDownTwiceIsHarmless) {
    box.load(signURL, false, {false, true});
    EXPECT_FALSE(box.wantsToPlay());
    EXPECT_FALSE(engine.isPlaying());
    box.tearDown();
    box.tearDown();
    EXPECT_EQ(engine.currentItem(), 0u);
    EXPECT_FALSE(box.hasStarted());
    EXPECT_FALSE(box.wantsToPlay()) << "a teardown keeps the wish";
}

TEST_F(BoxTest, WithoutAClipSourceAKeyedLoadPlaysPlain) {
    ui::LoopingPlayerBox plain(engine, nullptr, clock, worker);
    plain.load(signURL, true, autoplay);
    ASSERT_FALSE(engine.installs.empty());
    EXPECT_FALSE(engine.lastItem().asset);
    EXPECT_TRUE(engine.isPlaying());
}

}  // namespace
