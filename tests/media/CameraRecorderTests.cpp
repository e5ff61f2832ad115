/*
 * Tests CameraRecorder mostly against a camera in memory, so that permission, formats, failures
 * and timing are in the test's hands. A Rig joins a FakeBackend to a recorder; the test sets the
 * fake's fields, drives the recorder and reads back the fake's counters and stored settings. A
 * recording ends in FakeBackend::end, which calls the recorder's handler on another thread. Tests
 * of a blocked finish() therefore run it in std::async and call awaitWaitingFinish before they go
 * on. The last two tests use no fake: one points V4l2CaptureBackend at a folder without devices,
 * the other records from a real camera if there is one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "MediaTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/media/CameraRecorder.hpp"
#include "korvala/media/CaptureMirroring.hpp"
#include "korvala/media/SignRecordingError.hpp"
#include "korvala/media/V4l2CaptureBackend.hpp"
#include "korvala/platform/Files.hpp"

using namespace korvala::media;
using korvala::testing::awaitWaitingFinish;
using korvala::testing::recordingErrorOf;
using korvala::testing::TempDir;
using Auth = SignRecordingAuthorisation;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives session() something non-null to hand out; the tests look at the pointer and ask for no
// frame.
class FakePreview final : public PreviewSession {
  public:
    std::optional<korvala::platform::Image> latestFrame() const override { return std::nullopt; }
};

/// A camera in memory. Recordings end when the test says so (`end`), or on a stop when
/// `finishOnStop` is set; a finished recording writes a real two-second clip.
class FakeBackend final : public CaptureBackend {
  public:
    // Tests write these fields without the mutex, so they set them before the recorder call that
    // reads them.
    std::vector<CaptureDevice> present{{"fake0", "Fake camera"}};
    std::deque<bool> vanishes;  // per devices() call: true gives no camera
    // The access now, and the access a request leads to: requestAccess copies `answer` over
    // `permission`.
    CameraAccess permission = CameraAccess::authorised;
    CameraAccess answer = CameraAccess::authorised;
    std::vector<CaptureFormat> offered{{640, 480, "YUYV", 30}};
    // Thrown by each configure call while it is set; a test resets it to let the next attempt
    // through.
    std::optional<SignRecordingError> configureFailure;
    double angle = 0;
    bool finishOnStop = true;

    int requests = 0, configures = 0, starts = 0, stops = 0;
    std::optional<CaptureFormat> configuredFormat;
    MovieOutputSettings configuredOutput;
    // Empty until a rotation is set, which keeps "never called" apart from an angle of 0.
    std::optional<double> outputAngle;

    // Destroying a std::thread that is still joinable ends the program, so deliveries not yet
    // joined are joined here.
    ~FakeBackend() override {
        for (auto& t : threads_)
            t.join();
    }

    std::vector<CaptureDevice> devices() override {
        std::lock_guard lock(mutex_);
        // One entry is used up per call. With {false, true} the first call reports the camera, the
        // second reports none, and later calls report `present` again.
        if (!vanishes.empty()) {
            bool gone = vanishes.front();
            vanishes.pop_front();
            if (gone)
                return {};
        }
        return present;
    }
    CameraAccess access(const CaptureDevice&) override {
        std::lock_guard lock(mutex_);
        return permission;
    }
    void requestAccess(const CaptureDevice&) override {
        std::lock_guard lock(mutex_);
        ++requests;
        permission = answer;
    }
    std::vector<CaptureFormat> formats(const CaptureDevice&) override { return offered; }
    void configure(const CaptureDevice&, const std::optional<CaptureFormat>& format,
                   const MovieOutputSettings& output) override {
        std::lock_guard lock(mutex_);
        // Counted before the throw, while format and output are stored after it: a failed attempt
        // shows in `configures` but leaves the earlier settings in place.
        ++configures;
        if (configureFailure)
            throw *configureFailure;
        configuredFormat = format;
        configuredOutput = output;
    }
    void startRunning() override {
        std::lock_guard lock(mutex_);
        ++starts;
    }
    void stopRunning() override {
        std::lock_guard lock(mutex_);
        ++stops;
    }
    std::shared_ptr<PreviewSession> session() override { return preview_; }
    bool isRecording() override {
        std::lock_guard lock(mutex_);
        return recording_;
    }
    void startRecording(const fs::path& file, OutcomeHandler onOutcome) override {
        // Keeps the path and the handler and writes nothing; the fake's clip appears in end().
        std::lock_guard lock(mutex_);
        recording_ = true;
        file_ = file;
        handler_ = std::move(onOutcome);
        ++recordingsStarted;
    }
    void stopRecording() override {
        // No lock is taken here, because end() locks the same mutex and std::mutex is not
        // recursive.
        if (finishOnStop)
            end(true, {});
    }
    double horizonLevelCaptureAngle() override { return angle; }
    void setOutputRotationAngle(double degrees) override {
        std::lock_guard lock(mutex_);
        outputAngle = degrees;
    }

    /// Ends the running recording; with `finished`, a two-second clip is in its file.
    void end(bool finished, std::string why, bool writeFile = true) {
        std::lock_guard lock(mutex_);
        // With no recording running there is no handler to call, so a second end or a late stop
        // does nothing and a recording is reported once.
        if (!recording_)
            return;
        recording_ = false;
        // Written even when `finished` is false, so a failed recording leaves a file for the
        // recorder to delete. With writeFile false, whatever the test has put at the path stays
        // there.
        if (writeFile)
            korvala::testing::writeClip(file_, 32, 24, 24, {9, 9, 9}, {9, 9, 9}, "mov");
        RecordingOutcome outcome{file_, finished, std::move(why)};
        // The handler runs on its own thread, outside this call's lock, so it may call back into
        // the backend; called directly from here, it would deadlock on the mutex. The thread is
        // kept so that it can be joined later.
        threads_.emplace_back([handler = std::move(handler_), outcome] { handler(outcome); });
    }
    // Takes the threads out under the lock but joins them without it, since a handler may need the
    // mutex to finish. The swap leaves threads_ empty, so the destructor does not join the same
    // threads again. A handler must not call this, as it would be joining its own thread.
    void waitForOutcomes() {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(threads_);
        }
        for (auto& t : running)
            t.join();
    }
    int recordingsStarted = 0;

  private:
    std::mutex mutex_;
    bool recording_ = false;
    fs::path file_;
    OutcomeHandler handler_;
    std::vector<std::thread> threads_;
    std::shared_ptr<FakePreview> preview_ = std::make_shared<FakePreview>();
};

// Fixes everything but the width limit and the duration. The 1000 is the value
// MovieOutputLimitsAndMirroring expects back as the second field of MovieOutputSettings.
RecordingPolicy policyWith(int maximumWidth, std::chrono::nanoseconds duration = 15s) {
    return RecordingPolicy(3, duration, 1000, RecordingPolicy::Shape::landscapeFourThree,
                           maximumWidth, RecordingPolicy::Camera::front);
}

// The backend is shared, so a test can set and inspect it while the recorder uses it. `recorder`
// is declared after `backend` and is therefore destroyed first, once the destructor's body has
// waited for the deliveries.
struct Rig {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::unique_ptr<CameraRecorder> recorder;
    explicit Rig(RecordingPolicy policy = RecordingPolicy::defaultPolicy()) {
        recorder = std::make_unique<CameraRecorder>(std::move(policy), backend);
    }
    // An outcome still being delivered holds the recorder, and through it the backend; were
    // the backend's last reference dropped on its own delivering thread, it would join itself.
    ~Rig() { backend->waitForOutcomes(); }
};

}  // namespace

TEST(CameraRecorder, PermissionMap) {
    struct Case {
        bool camera;
        CameraAccess access;
        Auth expected;
    };
    // A missing camera outranks the permission: with no device, authorised and denied both give
    // noCamera.
    const Case cases[] = {
        {false, CameraAccess::authorised, Auth::noCamera},
        {false, CameraAccess::denied, Auth::noCamera},
        {true, CameraAccess::notDetermined, Auth::notAsked},
        {true, CameraAccess::restricted, Auth::restricted},
        {true, CameraAccess::denied, Auth::denied},
        {true, CameraAccess::authorised, Auth::allowed},
    };
    for (const auto& c : cases) {
        Rig rig;
        if (!c.camera)
            rig.backend->present.clear();
        rig.backend->permission = c.access;
        EXPECT_EQ(rig.recorder->authorisation(), c.expected);
        // In every state short of allowed, prepare() must throw that same state and must not get
        // as far as configuring the backend.
        if (c.expected != Auth::allowed) {
            EXPECT_EQ(recordingErrorOf([&] { rig.recorder->prepare(); }),
                      SignRecordingError::notPermitted(c.expected));
            EXPECT_EQ(rig.backend->configures, 0);
        }
    }
}

TEST(CameraRecorder, AskingForAccess) {
    Rig noCamera;
    noCamera.backend->present.clear();
    // Without a camera there is nothing to ask for, so the request must not reach the backend.
    EXPECT_EQ(noCamera.recorder->requestAccess(), Auth::noCamera);
    EXPECT_EQ(noCamera.backend->requests, 0);

    Rig rig;
    rig.backend->permission = CameraAccess::notDetermined;
    // prepare() reports notAsked and does not ask by itself: the count of 1 after requestAccess()
    // below leaves no room for an earlier request.
    EXPECT_EQ(recordingErrorOf([&] { rig.recorder->prepare(); }),
              SignRecordingError::notPermitted(Auth::notAsked));
    EXPECT_EQ(rig.recorder->requestAccess(), Auth::allowed);
    EXPECT_EQ(rig.backend->requests, 1);
    EXPECT_NO_THROW(rig.recorder->prepare());
    EXPECT_EQ(rig.recorder->requestAccess(), Auth::allowed);
    EXPECT_EQ(rig.backend->requests, 1);  // nobody is asked twice

    Rig refused;
    refused.backend->permission = CameraAccess::notDetermined;
    refused.backend->answer = CameraAccess::denied;
    EXPECT_EQ(refused.recorder->requestAccess(), Auth::denied);
}

TEST(CameraRecorder, FormatChoice) {
    // By their sizes `big` and `mid` are 4:3, while `wide` and `hd` are 16:9, which the
    // landscapeFourThree policy must turn down.
    const CaptureFormat big{1920, 1440, "MJPG", 30}, mid{1280, 960, "MJPG", 30},
        wide{1920, 1080, "MJPG", 30};
    const CaptureFormat midSlow{1280, 960, "YUYV", 15}, hd{1280, 720, "YUYV", 30};
    struct Case {
        std::vector<CaptureFormat> offered;
        int maximumWidth;
        std::optional<CaptureFormat> expected;
    };
    // The largest 4:3 size within the width limit wins: a limit of 1280 rules out 1920x1440 and
    // leaves 1280x960. Between equal sizes the first offered wins, so swapping `mid` and `midSlow`
    // swaps the answer. The 0x0 entry must be passed over, and 1760x1328, at about 1.325 against
    // 1.333, is near enough to count as 4:3.
    const Case cases[] = {
        {{big, mid, wide}, 1920, big},
        {{big, mid, wide}, 1280, mid},
        {{wide, hd}, 1920, std::nullopt},
        {{midSlow, mid}, 1920, midSlow},
        {{mid, midSlow}, 1920, mid},
        {{{0, 0, "x", 0}, {1760, 1328, "x", 0}}, 1920, CaptureFormat{1760, 1328, "x", 0}},
        {{}, 1920, std::nullopt},
    };
    for (const auto& c : cases) {
        // Tried on the chooser itself and then through prepare(). Finding no match is not an
        // error: prepare() still succeeds and hands the backend an empty format.
        EXPECT_EQ(CameraRecorder::chooseFormat(c.offered, policyWith(c.maximumWidth)), c.expected);
        Rig rig(policyWith(c.maximumWidth));
        rig.backend->offered = c.offered;
        rig.recorder->prepare();
        EXPECT_EQ(rig.backend->configuredFormat, c.expected);
    }
}

TEST(CameraRecorder, MovieOutputLimitsAndMirroring) {
    struct Case {
        std::chrono::nanoseconds duration;
        std::chrono::seconds expected;
    };
    // The limit is cut down to whole seconds, not rounded: 15900ms gives 15s and 999ms gives 0s.
    for (const auto& c : {Case{15s, 15s}, Case{15900ms, 15s}, Case{999ms, 0s}}) {
        Rig rig(policyWith(1920, c.duration));
        rig.recorder->prepare();
        EXPECT_EQ(rig.backend->configuredOutput,
                  (MovieOutputSettings{c.expected, 1000, CaptureMirroring::file}));
    }
}

TEST(CameraRecorder, PreparingConfiguresOnceAndRestartsTheSession) {
    Rig rig;
    EXPECT_EQ(rig.recorder->previewSession(), nullptr);
    rig.recorder->prepare();
    auto session = rig.recorder->previewSession();
    EXPECT_NE(session, nullptr);
    rig.recorder->tearDown();
    rig.recorder->prepare();
    // The second prepare() reuses the first configuration; what it repeats is the start of the
    // session, counted below.
    EXPECT_EQ(rig.backend->configures, 1);
    rig.recorder.reset();  // drains the capture queue
    // One start for each prepare(). The stops have just a lower bound, so the test holds whether
    // or not destroying the recorder adds one to that of tearDown().
    EXPECT_EQ(rig.backend->starts, 2);
    EXPECT_GE(rig.backend->stops, 1);
}

TEST(CameraRecorder, FailedConfigurationLeavesItUnconfigured) {
    Rig rig;
    rig.backend->configureFailure = SignRecordingError::failed("the camera could not be added");
    EXPECT_EQ(recordingErrorOf([&] { rig.recorder->prepare(); }),
              SignRecordingError::failed("the camera could not be added"));
    EXPECT_EQ(rig.recorder->previewSession(), nullptr);
    // A failed prepare() must leave no half-open state: there is no preview session, and a
    // recording is refused before the path matters.
    EXPECT_EQ(recordingErrorOf([&] { rig.recorder->startRecording("/nowhere.mov"); }),
              SignRecordingError::failed("the camera is not open"));
    rig.backend->configureFailure.reset();
    rig.recorder->prepare();
    // Two, because the failed attempt was counted as well; the recorder has to try again and not
    // remember the failure.
    EXPECT_EQ(rig.backend->configures, 2);
    EXPECT_NE(rig.recorder->previewSession(), nullptr);
}

TEST(CameraRecorder, CameraVanishingAfterThePermissionCheck) {
    Rig rig;
    // The script goes by call order: the permission check sees the camera, and the next devices()
    // call finds none. Another devices() call in prepare() would shift the entries and change what
    // is tested.
    rig.backend->vanishes = {false, true};
    EXPECT_EQ(recordingErrorOf([&] { rig.recorder->prepare(); }), SignRecordingError::noCamera());
    EXPECT_EQ(rig.backend->configures, 0);
}

TEST(CameraRecorder, StopReturnsTheClipWithItsLengthReadFromTheFile) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    auto file = dir / "take.mov";
    rig.recorder->startRecording(file);
    auto waiting = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    // Makes sure finish() is already waiting, so the stop below has to wake it and not merely
    // leave an outcome for it to pick up.
    awaitWaitingFinish(*rig.recorder);
    // Nothing has ended the recording yet, so finish() must still be blocked after 20ms.
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    rig.recorder->stopRecording();
    CaptureClip clip = waiting.get();
    EXPECT_EQ(clip.url, file);
    // The fake's outcome carries no length, so these two seconds can come from nowhere but the
    // clip itself.
    EXPECT_NEAR(std::chrono::duration<double>(clip.duration).count(), 2.0, 0.1);  // 24 frames at 12
    EXPECT_TRUE(fs::exists(file));
}

TEST(CameraRecorder, ALimitEndsTheRecordingWithAClip) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    rig.recorder->startRecording(dir / "limit.mov");
    auto waiting = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    awaitWaitingFinish(*rig.recorder);
    // Ends the recording from the backend's side, with no stopRecording() call, as a reached limit
    // would. The waiter must get a clip just as it does after a stop.
    rig.backend->end(true, {});
    EXPECT_EQ(waiting.get().url, dir / "limit.mov");
}

TEST(CameraRecorder, AFailedRecordingDeletesItsFile) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    auto file = dir / "broken.mov";
    rig.recorder->startRecording(file);
    auto waiting = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    awaitWaitingFinish(*rig.recorder);
    // end() writes a clip here although the recording failed, which gives the recorder a file to
    // delete.
    rig.backend->end(false, "the disk is full");
    EXPECT_EQ(recordingErrorOf([&] { waiting.get(); }),
              SignRecordingError::failed("the disk is full"));
    // Checked straight after get() with no further wait, so the file must be gone before the
    // waiter is failed.
    EXPECT_FALSE(fs::exists(file));

    // A "finished" file that cannot be read is a failure too, not a clip.
    rig.recorder->startRecording(file);
    // Also shows that the recorder takes a new recording after a failed one without another
    // prepare().
    auto unreadable = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    awaitWaitingFinish(*rig.recorder);
    // The garbage has to be in place before end(), which starts the delivery at once; the `false`
    // then keeps the fake from writing a good clip over it.
    korvala::platform::files::writeAtomically(file, "garbage");
    rig.backend->end(true, {}, false);
    // Just the case is compared, as the message depends on how reading the file fails.
    EXPECT_EQ(recordingErrorOf([&] { unreadable.get(); }).errorCase(),
              SignRecordingError::Case::failed);
    EXPECT_FALSE(fs::exists(file));
}

TEST(CameraRecorder, ASecondStartWhileRecordingFails) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    rig.recorder->startRecording(dir / "first.mov");
    EXPECT_EQ(recordingErrorOf([&] { rig.recorder->startRecording(dir / "second.mov"); }),
              SignRecordingError::failed("already recording"));
    // The refusal must come before the backend is asked, and the first recording must go on to
    // give its clip.
    EXPECT_EQ(rig.backend->recordingsStarted, 1);
    rig.recorder->stopRecording();
    EXPECT_EQ(rig.recorder->finish().url, dir / "first.mov");
    EXPECT_FALSE(fs::exists(dir / "second.mov"));
}

TEST(CameraRecorder, AnOutcomeBeforeFinishIsKeptForIt) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    rig.recorder->startRecording(dir / "quick.mov");
    rig.recorder->stopRecording();
    // Joins the delivery first, so the outcome has surely arrived before finish() is called. A
    // recorder that dropped it would leave finish() waiting for good.
    rig.backend->waitForOutcomes();
    EXPECT_EQ(rig.recorder->finish().url, dir / "quick.mov");
}

TEST(CameraRecorder, TearDownFailsTheWaitAndDeletesTheUnfinishedRecording) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    auto file = dir / "closed.mov";
    rig.recorder->startRecording(file);
    auto waiting = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    awaitWaitingFinish(*rig.recorder);
    rig.recorder->tearDown();
    EXPECT_EQ(recordingErrorOf([&] { waiting.get(); }),
              SignRecordingError::failed("the camera was closed"));
    // The waiter may be failed before the backend's outcome is delivered, so the delivery is
    // joined before looking for the file.
    rig.backend->waitForOutcomes();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(rig.recorder->previewSession(), nullptr);  // still configured
}

TEST(CameraRecorder, AReplacedWaiterIsFailedNotLeftWaiting) {
    TempDir dir;
    Rig rig;
    rig.recorder->prepare();
    rig.recorder->startRecording(dir / "take.mov");
    auto first = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    awaitWaitingFinish(*rig.recorder);
    auto second = std::async(std::launch::async, [&] { return rig.recorder->finish(); });
    // The first wait ends because the second finish() took its place, so at this point the second
    // is known to be registered and needs no awaitWaitingFinish. ASSERT with a time limit keeps a
    // waiter left behind from blocking in get().
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(recordingErrorOf([&] { first.get(); }).errorCase(), SignRecordingError::Case::failed);
    rig.recorder->stopRecording();
    EXPECT_EQ(second.get().url, dir / "take.mov");
}

TEST(CameraRecorder, RotationReachesTheOutputAndThePreview) {
    Rig rig;
    rig.backend->angle = 90;
    auto connection = std::make_shared<PreviewConnection>();
    rig.recorder->attachPreview(connection);
    EXPECT_EQ(connection->videoRotationAngle, 0);  // no rotation before the first preparation
    rig.recorder->prepare();
    EXPECT_EQ(rig.backend->outputAngle, 90);
    EXPECT_EQ(connection->videoRotationAngle, 90);
    rig.backend->angle = 180;
    // Attaching nothing still reads the angle again: the output moves to 180, while the detached
    // connection keeps its 90.
    rig.recorder->attachPreview(nullptr);
    EXPECT_EQ(rig.backend->outputAngle, 180);
    EXPECT_EQ(connection->videoRotationAngle, 90);  // no longer attached
    EXPECT_FALSE(rig.recorder->wantsTurning());
}

TEST(V4l2CaptureBackend, AFolderWithoutDevicesHasNoCamera) {
    TempDir dir;
    // The names begin like a video device's but have no number after `video`, and the files are
    // ordinary ones, so neither may count as a camera.
    korvala::platform::files::writeAtomically(dir / "video", "");
    korvala::platform::files::writeAtomically(dir / "videoX", "");
    CameraRecorder recorder(RecordingPolicy::defaultPolicy(),
                            std::make_shared<V4l2CaptureBackend>(dir.path()));
    EXPECT_EQ(recorder.authorisation(), Auth::noCamera);
    EXPECT_EQ(recorder.requestAccess(), Auth::noCamera);
    EXPECT_EQ(recordingErrorOf([&] { recorder.prepare(); }),
              SignRecordingError::notPermitted(Auth::noCamera));
}

TEST(V4l2CaptureBackend, RecordsFromARealCamera) {
    bool any = false;
    for (const auto& entry : fs::directory_iterator("/dev")) {
        if (entry.path().filename().string().rfind("video", 0) == 0)
            any = true;
    }
    // Skipped, not failed, on a machine without a camera, and again below when the camera is there
    // but may not be used.
    if (!any)
        GTEST_SKIP() << "no /dev/video* device";
    CameraRecorder recorder(RecordingPolicy::defaultPolicy());
    auto state = recorder.authorisation();
    if (state != Auth::allowed)
        GTEST_SKIP() << "camera not usable here: " << rawValue(state);
    TempDir dir;
    recorder.prepare();
    recorder.startRecording(dir / "real.mov");
    // finish() blocks this thread until the recording ends, so the stop has to come from another
    // one, after 1.5 seconds of recording.
    std::thread stopper([&] {
        std::this_thread::sleep_for(1500ms);
        recorder.stopRecording();
    });
    CaptureClip clip = recorder.finish();
    stopper.join();
    recorder.tearDown();
    // The file lies in `dir`, so it is probed while that is still in scope. The frame count and
    // length depend on the camera, so they are checked only for being above zero.
    auto probed = korvala::testing::probeClip(clip.url);
    EXPECT_EQ(probed.codec, "h264");
    EXPECT_GT(probed.frames, 0);
    EXPECT_GT(clip.duration, 0s);
}
