/*
 * Drives a recorder that writes a generated clip of one flat colour instead of filming.
 * startRecording sets the target, finish blocks until stopRecording or tearDown releases it, and
 * the file is written only after that. Several tests run finish on a second thread and wait until
 * it is blocked before they act, so that the order of events is fixed. The last two tests call the
 * static writer directly with edge lengths and targets that cannot be written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "MediaTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/media/StubRecorder.hpp"

using namespace korvala::media;
using korvala::testing::awaitWaitingFinish;
using korvala::testing::recordingErrorOf;
using korvala::testing::TempDir;
using Auth = SignRecordingAuthorisation;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Builds a recorder that already has permission and has no failure set; the length is what finish
// reports, not what the file holds.
StubRecorder allowedStub(std::chrono::nanoseconds length = 7s) {
    return StubRecorder(Auth::allowed, std::nullopt, length);
}

}  // namespace

TEST(StubRecorder, ClipIsOneSecondOfFlatColourWhateverTheReportedLength) {
    TempDir dir;
    auto stub = allowedStub(7s);
    auto file = dir / "take.mov";
    stub.startRecording(file);
    stub.stopRecording();
    CaptureClip clip = stub.finish();
    // The reported length is the configured 7 s, while the file checked below holds 12 frames at
    // 12 frames per second, which is one second.
    EXPECT_EQ(clip, CaptureClip(file, 7s));

    auto probed = korvala::testing::probeClip(file);
    EXPECT_NE(probed.container.find("mov"), std::string::npos);
    EXPECT_EQ(probed.codec, "h264");
    EXPECT_EQ(probed.width, 320);
    EXPECT_EQ(probed.height, 240);
    EXPECT_EQ(probed.frames, 12);
    EXPECT_NEAR(probed.framesPerSecond, 12.0, 0.01);
    // The points are the first pixel, the centre and the last pixel of a 320 by 240 picture. The
    // tolerance of 6 allows for the small colour shifts of lossy encoding.
    for (auto [x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}}) {
        EXPECT_TRUE(korvala::testing::near(probed.firstFrame, x, y, {0x4A, 0x6B, 0x78}, 6))
            << x << "," << y;
    }
    // Nothing but the clip is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StubRecorder, PermissionStates) {
    struct Case {
        Auth initial;
        Auth afterRequest;
    };
    // Asking changes only the notAsked state, which becomes allowed. A denied, restricted or
    // missing camera stays as it was.
    const Case cases[] = {{Auth::notAsked, Auth::allowed},
                          {Auth::allowed, Auth::allowed},
                          {Auth::denied, Auth::denied},
                          {Auth::restricted, Auth::restricted},
                          {Auth::noCamera, Auth::noCamera}};
    for (const auto& c : cases) {
        StubRecorder stub(c.initial, std::nullopt, 1s);
        // Before access is requested, prepare must refuse and name the state at that moment, so
        // notAsked is reported as notAsked even though a later request will be granted.
        if (c.initial != Auth::allowed) {
            EXPECT_EQ(recordingErrorOf([&] { stub.prepare(); }),
                      SignRecordingError::notPermitted(c.initial));
        }
        EXPECT_EQ(stub.requestAccess(), c.afterRequest);
        if (c.afterRequest == Auth::allowed) {
            EXPECT_NO_THROW(stub.prepare());
        } else {
            EXPECT_EQ(recordingErrorOf([&] { stub.prepare(); }),
                      SignRecordingError::notPermitted(c.afterRequest));
        }
    }
    auto stub = allowedStub();
    EXPECT_EQ(stub.previewSession(), nullptr);
    EXPECT_FALSE(stub.wantsTurning());
    stub.setWantsTurning(true);
    EXPECT_TRUE(stub.wantsTurning());
}

TEST(StubRecorder, FinishWaitsForTheStopAndWritesAtOnceAfterIt) {
    TempDir dir;
    auto stub = allowedStub(2s);
    stub.startRecording(dir / "a.mov");
    auto waiting = std::async(std::launch::async, [&] { return stub.finish(); });
    // The checks that follow say something about a blocked finish only once the other thread is
    // waiting inside it.
    awaitWaitingFinish(stub);
    // A timeout is the wanted result here: finish is still blocked after 50 ms, and the target
    // file does not exist yet.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(dir / "a.mov"));
    stub.stopRecording();
    EXPECT_EQ(waiting.get(), CaptureClip(dir / "a.mov", 2s));

    // Here the stop comes before finish, so finish has nothing to wait for. It also uses up the
    // take, which is why the next call fails with "nothing was recording".
    stub.startRecording(dir / "b.mov");
    stub.stopRecording();
    EXPECT_EQ(stub.finish().url, dir / "b.mov");
    EXPECT_EQ(recordingErrorOf([&] { stub.finish(); }),
              SignRecordingError::failed("nothing was recording"));
}

TEST(StubRecorder, FailureIsThrownByEveryFinishAndWritesNothing) {
    TempDir dir;
    StubRecorder stub(Auth::allowed, SignRecordingError::failed("x"), 1s);
    // Nothing has been started yet, but the set failure is still what gets thrown, so it takes
    // precedence over "nothing was recording".
    EXPECT_EQ(recordingErrorOf([&] { stub.finish(); }), SignRecordingError::failed("x"));
    stub.startRecording(dir / "a.mov");
    stub.stopRecording();
    EXPECT_EQ(recordingErrorOf([&] { stub.finish(); }), SignRecordingError::failed("x"));
    EXPECT_FALSE(fs::exists(dir / "a.mov"));
    stub.setFailure(std::nullopt);
    // With the failure cleared, the stopped take for a.mov does not come back: the finish that
    // failed has already used it up.
    EXPECT_EQ(recordingErrorOf([&] { stub.finish(); }),
              SignRecordingError::failed("nothing was recording"));
}

TEST(StubRecorder, TearDownReleasesAWaitingFinishWhichStillWrites) {
    TempDir dir;
    auto stub = allowedStub(3s);
    stub.startRecording(dir / "a.mov");
    auto waiting = std::async(std::launch::async, [&] { return stub.finish(); });
    awaitWaitingFinish(stub);
    // For a waiting finish, tearDown acts like a stop: the take is completed and written, not
    // dropped.
    stub.tearDown();
    EXPECT_EQ(waiting.get(), CaptureClip(dir / "a.mov", 3s));
    EXPECT_TRUE(fs::exists(dir / "a.mov"));
    EXPECT_EQ(recordingErrorOf([&] { stub.finish(); }),
              SignRecordingError::failed("nothing was recording"));
}

TEST(StubRecorder, ASecondWaitingFinishFailsTheFirstInsteadOfLeavingItWaiting) {
    TempDir dir;
    auto stub = allowedStub(1s);
    stub.startRecording(dir / "a.mov");
    auto first = std::async(std::launch::async, [&] { return stub.finish(); });
    // The first call must be waiting before the second starts; otherwise either of them could be
    // the one that is displaced.
    awaitWaitingFinish(stub);
    auto second = std::async(std::launch::async, [&] { return stub.finish(); });
    // The first call ends with an error while the recording is still running, because only one
    // finish can wait at a time. The stop below then releases the second, which receives the clip.
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(first.get(), SignRecordingError);
    stub.stopRecording();
    EXPECT_EQ(second.get().url, dir / "a.mov");
}

TEST(StubRecorder, RestartingReplacesTheTarget) {
    TempDir dir;
    auto stub = allowedStub();
    stub.startRecording(dir / "first.mov");
    // Starting again without a stop drops the first target. No file is left for it, since writing
    // happens only in finish.
    stub.startRecording(dir / "second.mov");
    stub.stopRecording();
    EXPECT_EQ(stub.finish().url, dir / "second.mov");
    EXPECT_FALSE(fs::exists(dir / "first.mov"));
}

TEST(StubRecorderWriter, ReplacesAnExistingFileAndHandlesEdgeLengths) {
    TempDir dir;
    auto file = dir / "clip.mov";
    { std::ofstream(file) << "old contents"; }
    StubRecorder::writeAFlatColour(file, 2);
    // Two seconds at 12 frames per second make 24 frames, which also shows that the old text was
    // replaced by a real clip.
    EXPECT_EQ(korvala::testing::probeClip(file).frames, 24);

    // Zero is a valid length and still produces a file; only negative lengths and those too large
    // are refused.
    StubRecorder::writeAFlatColour(dir / "empty.mov", 0);
    EXPECT_TRUE(fs::exists(dir / "empty.mov"));

    EXPECT_THROW(StubRecorder::writeAFlatColour(dir / "neg.mov", -1), std::invalid_argument);
    // At 12 frames per second, INT64_MAX / 6 seconds would need about twice INT64_MAX frames,
    // which does not fit in 64 bits, so the length must be rejected.
    EXPECT_THROW(StubRecorder::writeAFlatColour(dir / "huge.mov", INT64_MAX / 6),
                 std::invalid_argument);
    EXPECT_FALSE(fs::exists(dir / "neg.mov"));
}

TEST(StubRecorderWriter, FailuresLeaveNoFileBehind) {
    TempDir dir;
    // A folder that does not exist: the file cannot be made.
    EXPECT_THROW(StubRecorder::writeAFlatColour(dir / "missing" / "clip.mov", 1),
                 fs::filesystem_error);
    // A target that is a non-empty folder: the finished clip cannot be put in place.
    fs::create_directories(dir / "taken" / "inside");
    // The failure comes at the final step here and is reported as a recording error, unlike the
    // missing folder above, which gives a filesystem_error.
    EXPECT_EQ(recordingErrorOf([&] { StubRecorder::writeAFlatColour(dir / "taken", 1); }),
              SignRecordingError::failed("could not write a stub clip"));
    // The iterator does not descend, so the folder inside "taken" is not counted.
    std::size_t entries =
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    EXPECT_EQ(entries, 1u);  // only "taken"; no partial file
}
