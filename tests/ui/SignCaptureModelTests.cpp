// The self-recording state machine on a fake recorder, its jobs held in a queue and its
// countdown on the virtual clock.
#include <gtest/gtest.h>

#include "FakeRecorder.hpp"
#include "TempDir.hpp"
#include "korvala/ui/practice/SignCaptureModel.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using media::SignRecordingAuthorisation;
using media::SignRecordingError;
using Model = ui::SignCaptureModel;
using Step = Model::Step;
using Kind = Step::Kind;

namespace korvala::ui {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in korvala::ui,
// the namespace that encloses Step. In the anonymous namespace below it would not be found, and a
// failed comparison would print raw bytes.
void PrintTo(const SignCaptureModel::Step& step, std::ostream* out) {
    *out << "step " << static_cast<int>(step.kind) << " " << step.remaining << " " << step.clip.url
         << " " << step.message.toStdString();
}
}  // namespace korvala::ui

namespace {

// The expected sentences are written out here and not fetched from Model::message, so a changed
// wording fails the tests instead of agreeing with itself.
const QString deniedText = QStringLiteral(
    "Korvala cannot use the camera, so it cannot record you. You can turn it on in Settings.");
const QString noCameraText =
    QStringLiteral("This device has no camera, so recording is not available.");
const QString stoppedText = QStringLiteral("The camera stopped working. You can try again.");

// Starts from the default policy and replaces one value, so the other limits stay those the
// application uses.
media::RecordingPolicy policyWithCountdown(int countdown) {
    media::RecordingPolicy policy = media::RecordingPolicy::defaultPolicy();
    policy.countdown = countdown;
    return policy;
}

// Shared set-up for the model tests. Work passes through two hands: the model puts recorder calls
// into jobs, and their results come back through clock. Nothing moves until a test runs one of
// them, which lets a test stop between a call and its result. Models are locals of the test
// bodies, so they are gone before the members they refer to.
struct Capture : ::testing::Test {
    kt::TempDir folder;
    ui::ManualExecutor clock;
    kt::JobQueue jobs;
    std::shared_ptr<kt::FakeRecorder> recorder = std::make_shared<kt::FakeRecorder>();
    // Files the model gave to its clean-up callback, in order of arrival. Tests compare the whole
    // list, so a file handed over twice would show.
    std::vector<std::filesystem::path> orphans;
    // Every step signalled by any model that make() built in this test. Models share the list, so
    // opened() empties it before the part under test.
    std::vector<Step> seen;

    // Builds a model on whatever recorder the fixture holds at that moment. A test that wants a
    // fresh fake must replace the member before calling this.
    std::unique_ptr<Model> make(int countdown = 3) {
        // One tick is 1000 ms of virtual time, so the default countdown of 3 takes exactly 3 s of
        // clock.advance().
        auto model =
            std::make_unique<Model>(recorder, policyWithCountdown(countdown), 1000ms, clock,
                                    jobs.runner(), [this](const std::filesystem::path& file) {
                                        // Noting the path and removing the file lets a test check
                                        // both that the callback was called and that nothing stays
                                        // on disk.
                                        orphans.push_back(file);
                                        std::filesystem::remove(file);
                                    });
        // The lambda keeps the plain pointer because the unique_ptr moves to the caller. The
        // connection belongs to the sender and ends with the model, so the pointer cannot dangle
        // inside it.
        Model* raw = model.get();
        QObject::connect(raw, &Model::stepChanged, [this, raw] { seen.push_back(raw->step()); });
        return model;
    }
    std::filesystem::path clipFile() const { return folder.path() / "1-clip.mov"; }
    void settle() { jobs.settle(clock); }
    // Brings a model to ready and then forgets the opening steps, so that seen holds just what the
    // test itself causes.
    std::unique_ptr<Model> opened(int countdown = 3) {
        auto model = make(countdown);
        model->begin();
        settle();
        // An ASSERT macro returns without a value and will not compile in a function that returns
        // one, so a failed opening is reported here and the test runs on.
        EXPECT_EQ(model->step(), Step::ready());
        seen.clear();
        return model;
    }
};

TEST_F(Capture, CountsDownEachNumberForOneTickThenRecordsUntilStopped) {
    auto model = opened();
    model->countDownAndRecord(clipFile());
    EXPECT_EQ(model->step(), Step::countingDown(3));
    EXPECT_TRUE(model->isCounting());
    // Tests the edge of a tick: at 999 ms the 3 must still stand, and the next millisecond turns
    // it into 2.
    clock.advance(999ms);
    EXPECT_EQ(model->step(), Step::countingDown(3));
    clock.advance(1ms);
    EXPECT_EQ(model->step(), Step::countingDown(2));
    // Two more ticks: one from 2 to 1, and one that ends the countdown and queues the start of the
    // recording.
    clock.advance(2000ms);
    jobs.runAll();  // startRecording; the clip's wait stays queued
    // Running the job is not enough: its result reaches the model through the clock, and the step
    // changes to recording here.
    clock.runPending();
    EXPECT_EQ(model->step(), Step::recording());
    EXPECT_EQ(recorder->file, clipFile());
    // Zero shows that the start and the wait for the clip are separate jobs, which is why the
    // recording step can be observed at all.
    EXPECT_EQ(recorder->finished, 0);
    model->stop();
    // Checked before settle(), because stop() has to reach the recorder at once and not wait
    // behind the queued job.
    EXPECT_EQ(recorder->stopped, 1);
    settle();
    // Two seconds is the length that the fake recorder gives its clip, not time measured on the
    // virtual clock.
    const media::CaptureClip clip{clipFile(), 2s};
    EXPECT_EQ(model->step(), Step::recorded(clip));
    EXPECT_EQ(model->clip(), clip);
    EXPECT_EQ(seen,
              (std::vector<Step>{Step::countingDown(3), Step::countingDown(2),
                                 Step::countingDown(1), Step::recording(), Step::recorded(clip)}));
    EXPECT_TRUE(model->isCounting());  // the handle stays until cancelled or ended
}

TEST_F(Capture, NoCountdownRecordsAtOnce) {
    // A negative count is treated like zero: no countingDown step appears and the clock need not
    // be advanced.
    for (int countdown : {0, -2}) {
        auto model = opened(countdown);
        model->countDownAndRecord(clipFile());
        settle();
        EXPECT_EQ(seen, (std::vector<Step>{Step::recording(), Step::recorded({clipFile(), 2s})}));
        // Closes the session before the next round uses the same recorder. Any step this adds to
        // seen is cleared by the next opened().
        model->end();
    }
}

TEST_F(Capture, CancelledCountdownMakesNoFile) {
    auto model = opened();
    model->countDownAndRecord(clipFile());
    // Two of the three ticks have passed, so the cancel comes at the last number, with one second
    // left.
    clock.advance(2000ms);
    ASSERT_EQ(model->step(), Step::countingDown(1));
    model->cancelCountdown();
    EXPECT_EQ(model->step(), Step::ready());
    EXPECT_FALSE(model->isCounting());
    // Five seconds is well past the one that was left, so a tick that survived the cancel would
    // start a recording here.
    clock.advance(5s);
    settle();
    EXPECT_EQ(model->step(), Step::ready());
    EXPECT_EQ(recorder->started, 0);
    EXPECT_FALSE(std::filesystem::exists(clipFile()));
    model->countDownAndRecord(clipFile());  // and the learner can record after all
    EXPECT_EQ(model->step(), Step::countingDown(3));
}

TEST_F(Capture, OpeningEndsInTheSentenceForThePermissionOrError) {
    // One way of opening the camera. The answer counts just where state is notAsked; in the other
    // rows asked is 0, so the request is not made. The two numbers are the expected calls on the
    // recorder.
    struct Row {
        SignRecordingAuthorisation state;
        SignRecordingAuthorisation answer;
        std::optional<SignRecordingError> prepareError;
        int asked;
        int prepared;
        Step end;
    };
    const auto allowed = SignRecordingAuthorisation::allowed;
    const auto notAsked = SignRecordingAuthorisation::notAsked;
    for (const Row& row : {
             // The refusal comes from the question itself: asked once, and the camera is not
             // prepared after it.
             Row{notAsked, SignRecordingAuthorisation::denied, {}, 1, 0, Step::failed(deniedText)},
             Row{notAsked, allowed, {}, 1, 1, Step::ready()},
             Row{allowed, allowed, {}, 0, 1, Step::ready()},
             Row{SignRecordingAuthorisation::noCamera,
                 allowed,
                 {},
                 0,
                 0,
                 Step::failed(noCameraText)},
             Row{allowed, allowed, SignRecordingError::noCamera(), 0, 1,
                 Step::failed(noCameraText)},
             Row{SignRecordingAuthorisation::restricted,
                 allowed,
                 {},
                 0,
                 0,
                 Step::failed(QStringLiteral("Camera use is switched off for this device, so "
                                             "recording is not available."))},
             Row{allowed, allowed, SignRecordingError::failed("no format"), 0, 1,
                 Step::failed(stoppedText)},
             Row{allowed, allowed,
                 SignRecordingError::notPermitted(SignRecordingAuthorisation::denied), 0, 1,
                 Step::failed(deniedText)},
         }) {
        // A fresh fake for each row starts the call counts at zero, and it must be in place before
        // make() passes it on.
        recorder = std::make_shared<kt::FakeRecorder>();
        recorder->state = row.state;
        recorder->answer = row.answer;
        recorder->prepareError = row.prepareError;
        auto model = make();
        model->begin();
        // The step is opening straight after begin(), even in rows where the permission already
        // rules out a camera. The failure follows when the queue runs.
        EXPECT_EQ(model->step(), Step::opening());
        settle();
        EXPECT_EQ(model->step(), row.end) << model->step().message.toStdString();
        EXPECT_EQ(recorder->asked, row.asked);
        EXPECT_EQ(recorder->prepared, row.prepared);
    }
}

TEST_F(Capture, BeginOnlyFromIdleOrFailedAndOnlyOnce) {
    recorder->prepareError = SignRecordingError::failed("busy");
    auto model = make();
    model->begin();
    model->begin();  // a second press while opening opens nothing more
    settle();
    EXPECT_EQ(recorder->prepared, 1);
    EXPECT_EQ(model->step(), Step::failed(stoppedText));
    // With the error gone the retry can succeed, which shows that a failed model can be opened
    // again without building a new one.
    recorder->prepareError.reset();
    model->begin();  // Try again
    EXPECT_EQ(model->step(), Step::opening());
    settle();
    EXPECT_EQ(model->step(), Step::ready());
    model->begin();
    settle();
    // Two is the failed attempt plus the retry. The begin() from ready added none.
    EXPECT_EQ(recorder->prepared, 2);
}

TEST_F(Capture, OneRecordingTaskAtATime) {
    auto model = opened(0);
    // Without a countdown the start is only queued, so the step does not yet say recording. The
    // second call therefore has to be refused by something other than the step.
    model->countDownAndRecord(clipFile());
    model->countDownAndRecord(folder.path() / "second.mov");  // still in the window
    settle();
    EXPECT_EQ(recorder->started, 1);
    EXPECT_EQ(recorder->finished, 1);

    // This model uses the same fake, so the counts go on from the first: one start before, one
    // more here, two in all.
    auto counting = opened();
    counting->countDownAndRecord(clipFile());
    counting->countDownAndRecord(clipFile());  // during the countdown: ignored
    clock.advance(3s);
    counting->countDownAndRecord(clipFile());  // during the recording: ignored
    settle();
    EXPECT_EQ(recorder->started, 2);
}

TEST_F(Capture, FailuresWhileRecordingBecomeTheSentence) {
    // The error is put on the start in one round and on the wait for the clip in the other. Both
    // must end in the same sentence, without the detail "disk".
    for (bool atStart : {true, false}) {
        recorder = std::make_shared<kt::FakeRecorder>();
        (atStart ? recorder->startError : recorder->finishError) =
            SignRecordingError::failed("disk");
        auto model = opened(0);
        model->countDownAndRecord(clipFile());
        settle();
        EXPECT_EQ(model->step(), Step::failed(stoppedText));
        // A failed model counts as not busy, which matches begin() being accepted from this step.
        EXPECT_FALSE(model->isBusy());
    }
}

TEST_F(Capture, DiscardHandsOverTheRecordedFileAndReturnsToReady) {
    auto model = opened(0);
    model->countDownAndRecord(clipFile());
    settle();
    std::vector<std::filesystem::path> deleted;
    // This callback notes the path and leaves the file alone: the model hands the file over, and
    // deleting is the callback's part.
    const auto remember = [&](const std::filesystem::path& file) { deleted.push_back(file); };
    model->discardAndRetry(remember);
    EXPECT_EQ(deleted, std::vector<std::filesystem::path>{clipFile()});
    EXPECT_EQ(model->step(), Step::ready());
    model->discardAndRetry(remember);  // nothing recorded: no file handed over
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_EQ(model->step(), Step::ready());

    // Permission switched off meanwhile: idle, and the camera is closed.
    model->countDownAndRecord(clipFile());
    settle();
    // The permission is read again at the time of the discard. The clip is still handed over, but
    // the model goes to idle instead of ready.
    recorder->state = SignRecordingAuthorisation::denied;
    model->discardAndRetry(remember);
    EXPECT_EQ(deleted.size(), 2u);
    EXPECT_EQ(model->step(), Step::idle());
    EXPECT_EQ(recorder->tornDown, 1);
}

TEST_F(Capture, DiscardNeverClaimsACameraThatIsNotOpenOrBusy) {
    // One counter for all the models below. It must still be 0 at the end, because no discard here
    // finds a finished clip.
    int handed = 0;
    const auto count = [&](const std::filesystem::path&) { ++handed; };
    // Never opened: idle, not ready.
    auto fresh = make();
    fresh->discardAndRetry(count);
    EXPECT_EQ(fresh->step(), Step::idle());
    recorder->prepareError = SignRecordingError::failed("gone");
    fresh->begin();
    settle();
    // From failed the discard leads to idle, not ready, since the camera did not open.
    fresh->discardAndRetry(count);
    EXPECT_EQ(fresh->step(), Step::idle());
    recorder->prepareError.reset();

    // While opening, counting down or recording: the running work decides.
    auto opening = make();
    opening->begin();
    opening->discardAndRetry(count);
    EXPECT_EQ(opening->step(), Step::opening());
    settle();
    opening->countDownAndRecord(clipFile());
    opening->discardAndRetry(count);
    EXPECT_EQ(opening->step(), Step::countingDown(3));
    clock.advance(3s);
    // Runs the start and then delivers its result, leaving the wait for the clip queued, so the
    // model stays at recording for the next discard.
    jobs.runAll();
    clock.runPending();
    ASSERT_EQ(opening->step(), Step::recording());
    opening->discardAndRetry(count);
    EXPECT_EQ(opening->step(), Step::recording());
    settle();
    EXPECT_EQ(opening->step().kind, Kind::recorded);  // the clip was not lost
    EXPECT_EQ(handed, 0);
}

TEST_F(Capture, BusyInEveryStepButIdleAndFailed) {
    // Uses make() and not opened(), because the idle and opening steps have to be seen too. A
    // countdown of 1 needs a single tick.
    auto model = make(1);
    EXPECT_FALSE(model->isBusy());
    model->begin();
    EXPECT_TRUE(model->isBusy());  // opening
    settle();
    EXPECT_TRUE(model->isBusy());  // ready
    model->countDownAndRecord(clipFile());
    EXPECT_TRUE(model->isBusy());  // counting down
    clock.advance(1s);
    jobs.runAll();
    clock.runPending();
    EXPECT_EQ(model->step(), Step::recording());
    EXPECT_TRUE(model->isBusy());
    settle();
    EXPECT_EQ(model->step().kind, Kind::recorded);
    EXPECT_TRUE(model->isBusy());
    model->end();
    EXPECT_FALSE(model->isBusy());
}

TEST_F(Capture, EndDuringTheCountdownStaysIdle) {
    auto model = opened();
    model->countDownAndRecord(clipFile());
    model->end();
    EXPECT_EQ(model->step(), Step::idle());
    EXPECT_FALSE(model->isCounting());
    // Longer than the whole countdown of 3 s, so a tick left over from before end() would show as
    // a started recording.
    clock.advance(5s);
    settle();
    EXPECT_EQ(model->step(), Step::idle());
    EXPECT_EQ(recorder->started, 0);
    EXPECT_EQ(recorder->tornDown, 1);
}

TEST_F(Capture, APrepareThatReturnsAfterEndClosesTheCameraAgain) {
    auto model = make();
    model->begin();
    model->end();  // the camera is still being prepared
    // The first close happens inside end(), before the queued prepare has run.
    EXPECT_EQ(recorder->tornDown, 1);
    settle();
    EXPECT_EQ(recorder->prepared, 1);
    EXPECT_EQ(recorder->tornDown, 2);  // opened late, closed again
    EXPECT_EQ(model->step(), Step::idle());

    // A newer session that opened the same recorder meanwhile keeps its camera.
    auto late = make();
    late->begin();
    late->end();
    auto next = make();
    next->begin();
    // Both prepares run here. The result for late finds a newer session on the recorder and must
    // not close it, so the count stays at 3.
    settle();
    EXPECT_EQ(recorder->tornDown, 3);  // only the end() above
    EXPECT_EQ(next->step(), Step::ready());
    EXPECT_EQ(late->step(), Step::idle());

    // And a model dropped after end() still undoes its late camera.
    auto dropped = make();
    dropped->begin();
    dropped->end();
    // The clean-up must not depend on the model being alive. The count goes from 3 to 4 with end()
    // and to 5 when the late prepare returns.
    dropped.reset();
    settle();
    EXPECT_EQ(recorder->tornDown, 5);
}

TEST_F(Capture, ARecordingThatStartsAfterEndIsUndone) {
    auto model = opened(0);
    model->countDownAndRecord(clipFile());  // startRecording is waiting in the queue
    // The start cannot be taken back from the queue, so it still runs in settle() and is undone
    // afterwards: one close from end(), a second one after the late start.
    model->end();
    settle();
    EXPECT_EQ(recorder->started, 1);
    EXPECT_EQ(recorder->finished, 0);  // nobody waits for this clip
    EXPECT_EQ(recorder->tornDown, 2);  // the recording is stopped with the camera
    EXPECT_EQ(orphans, std::vector<std::filesystem::path>{clipFile()});
    EXPECT_FALSE(std::filesystem::exists(clipFile()));
    EXPECT_EQ(model->step(), Step::idle());
}

TEST_F(Capture, AClipThatArrivesAfterEndIsDeleted) {
    auto model = opened(0);
    model->countDownAndRecord(clipFile());
    jobs.runAll();
    clock.runPending();
    ASSERT_EQ(model->step(), Step::recording());
    // The file has to exist at this point, or its absence at the end would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(clipFile()));
    model->end();
    settle();
    EXPECT_EQ(model->step(), Step::idle());
    // Exactly one entry: the late clip reaches the clean-up callback once and is not reported as
    // recorded.
    EXPECT_EQ(orphans, std::vector<std::filesystem::path>{clipFile()});
    EXPECT_FALSE(std::filesystem::exists(clipFile()));
}

// Needs no fixture, because message() is called on the class, without a model or a recorder.
TEST(SignCaptureModel, SentencesForEveryPermissionAndError) {
    using A = SignRecordingAuthorisation;
    EXPECT_EQ(Model::message(A::notAsked), QStringLiteral("The camera is not open."));
    EXPECT_EQ(Model::message(A::allowed), QStringLiteral("The camera is not open."));
    EXPECT_EQ(Model::message(A::denied), deniedText);
    EXPECT_EQ(Model::message(A::noCamera), noCameraText);
    // Errors arrive as exception pointers, so anything thrown can come in. A foreign exception and
    // even a plain int fall back to the general sentence, and the detail text of a failure is not
    // shown.
    for (const auto& [error, text] : std::vector<std::pair<std::exception_ptr, QString>>{
             {std::make_exception_ptr(SignRecordingError::notPermitted(A::noCamera)), noCameraText},
             {std::make_exception_ptr(SignRecordingError::noCamera()), noCameraText},
             {std::make_exception_ptr(SignRecordingError::failed("secret detail")), stoppedText},
             {std::make_exception_ptr(std::runtime_error("other")), stoppedText},
             {std::make_exception_ptr(42), stoppedText}}) {
        EXPECT_EQ(Model::message(error), text);
    }
}

}  // namespace
