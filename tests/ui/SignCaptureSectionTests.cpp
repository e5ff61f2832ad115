// The "Now you try" section: what it shows at each step, when it opens and closes the camera,
// and the clips it hands on. Every step is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "FakeRecorder.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/media/CameraRecorder.hpp"
#include "korvala/media/ClipReader.hpp"
#include "korvala/media/StubRecorder.hpp"
#include "korvala/ui/practice/Recorders.hpp"
#include "korvala/ui/practice/SignCaptureSection.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using media::SignRecordingAuthorisation;
using media::SignRecordingError;
using Kind = ui::SignCaptureModel::Step::Kind;

namespace {

// Shared set-up for the section tests. They press the real buttons and read the widgets, while
// time and results move through clock. The section is declared last and so destroyed first, while
// the clock, worker, scratch folder and recorder it was given still exist.
struct Section : ::testing::Test {
    kt::TempDir folder;
    media::RecordingScratch scratch{folder.path()};
    ui::ManualExecutor clock;
    // Tests on this fixture do not wait for the worker. Moving the clock is enough to finish a
    // step, unlike the stub test below, which has two threads to wait for.
    ui::Worker inlineWorker{0};
    std::shared_ptr<kt::FakeRecorder> recorder = std::make_shared<kt::FakeRecorder>();
    std::vector<media::CaptureClip> reported;
    std::unique_ptr<ui::SignCaptureSection> section;

    // The section starts without recorder, scratch folder or show(), so each test decides when the
    // camera may open.
    void SetUp() override { section = make(); }
    // Builds a section that reports into the shared list. Tests that need their own section call
    // it again and give it their own recorder.
    std::unique_ptr<ui::SignCaptureSection> make() {
        auto made = std::make_unique<ui::SignCaptureSection>(clock, inlineWorker);
        made->setOnRecorded([this](const media::CaptureClip& clip) { reported.push_back(clip); });
        made->setItem({2, 2}, 1);
        made->resize(520, 560);
        return made;
    }
    // Supplies what the section needs, shows it, and then lets the queued opening finish. With a
    // permission that was settled before, the camera is open or has failed on return.
    void showAll() {
        section->setRecorder(recorder);
        section->setScratch(&scratch);
        section->show();
        clock.runPending();
    }
    // Needs an existing model. Before the camera is opened, or after hiding, model() is null and
    // this would dereference it.
    Kind kind() const { return section->model()->step().kind; }
    void recordOne() {
        section->controlButton()->click();  // Record
        // The countdown is three ticks of one second on the virtual clock, so the recording cannot
        // begin before this.
        clock.advance(3s);
        section->controlButton()->click();  // Stop
        clock.runPending();
    }
    void save(const std::string& name) {
        // A widget without a height for its width answers -1, and the larger value then falls back
        // to the size hint. This keeps the picture from cutting off content.
        section->resize(520, std::max(section->heightForWidth(520), section->sizeHint().height()));
        // Lets the pending layout work of the resize happen before the picture is taken.
        QCoreApplication::processEvents();
        // An empty result means the picture was not saved, and the name says which screen it was.
        EXPECT_FALSE(kt::saveScreen(*section, name).isEmpty()) << name;
    }
};

TEST_F(Section, ShowsNothingAndTouchesNoCameraWithoutEverything) {
    // Each row lacks exactly one of the three conditions, so a section that forgets to check one
    // of them fails in that row.
    struct Row {
        bool recorder;
        bool scratch;
        bool shows;
    };
    for (const Row& row :
         {Row{false, true, true}, Row{true, false, true}, Row{true, true, false}}) {
        // Each row has its own fake, so calls() counts what this section did and nothing else.
        auto fake = std::make_shared<kt::FakeRecorder>();
        auto made = make();
        if (row.recorder)
            made->setRecorder(fake);
        if (row.scratch)
            made->setScratch(&scratch);
        made->setShowsRecording(row.shows);
        made->show();
        clock.runPending();
        EXPECT_FALSE(made->isShowingContent());
        EXPECT_EQ(made->model(), nullptr);
        EXPECT_EQ(fake->calls(), 0);
        // The limit is zero or less because an invalid Qt size hint has a height of -1, which also
        // takes no room.
        EXPECT_LE(made->sizeHint().height(), 0);
    }
}

TEST_F(Section, NeverAskedWaitsForOpenTheCamera) {
    // Set before showAll(), because the section looks at the permission when it decides whether to
    // open the camera by itself.
    recorder->state = SignRecordingAuthorisation::notAsked;
    showAll();
    EXPECT_EQ(section->model(), nullptr);
    EXPECT_TRUE(section->invitation()->isVisible());
    EXPECT_EQ(section->openButton()->text(), QStringLiteral("Open the camera"));
    // Showing the invitation must not bring up the permission question. That waits for the press
    // below.
    EXPECT_EQ(recorder->asked, 0);
    save("capture-invitation");
    section->openButton()->click();
    ASSERT_NE(section->model(), nullptr);
    // The click creates the model and starts it at once; the question and the opening complete in
    // runPending().
    EXPECT_EQ(kind(), Kind::opening);
    EXPECT_TRUE(section->progress()->isVisible());
    EXPECT_FALSE(section->openButton()->isVisible());
    save("capture-opening");
    clock.runPending();
    EXPECT_EQ(recorder->asked, 1);
    EXPECT_EQ(kind(), Kind::ready);
}

TEST_F(Section, WalksThroughEveryStepAndReportsEachClipOnce) {
    // The spy is attached before anything is shown, so an announcement made too early would be
    // counted as well.
    QSignalSpy announced(section->overlay(), &ui::CountdownOverlay::announced);
    showAll();
    ASSERT_EQ(kind(), Kind::ready);  // asked before: opens by itself
    EXPECT_TRUE(section->cameraBox()->isVisible());
    EXPECT_TRUE(section->placeholder()->isVisible());  // no live picture from this recorder
    EXPECT_EQ(section->controlButton()->text(), QStringLiteral("Record"));
    EXPECT_EQ(section->cameraBox()->accessibleName(), QStringLiteral("Camera"));
    EXPECT_EQ(section->cameraBox()->accessibleDescription(), QStringLiteral("Ready"));
    EXPECT_LE(section->cameraBox()->width(), 480);
    // The picture keeps the shape 4:3: a width of 480 gives a height of 360. One pixel is allowed
    // for rounding.
    EXPECT_NEAR(section->cameraBox()->height(), section->cameraBox()->width() * 3 / 4, 1);
    save("capture-ready");

    section->controlButton()->click();
    EXPECT_EQ(section->controlButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(section->overlay()->isVisible());
    EXPECT_EQ(section->overlay()->text(), QStringLiteral("3"));
    EXPECT_EQ(section->cameraBox()->accessibleDescription(), QStringLiteral("Starting in 3"));
    save("capture-countdown");
    clock.advance(1s);
    clock.advance(1s);
    EXPECT_EQ(section->overlay()->text(), QStringLiteral("1"));
    clock.advance(1s);
    // The third tick ends the countdown and announces nothing, so two announcements are left of
    // three numbers.
    ASSERT_EQ(announced.size(), 2);  // 3 is not announced; 2 and 1 are
    EXPECT_EQ(announced[0][0].toString(), QStringLiteral("2"));
    EXPECT_EQ(announced[1][0].toString(), QStringLiteral("1"));
    EXPECT_EQ(kind(), Kind::recorded);  // the fake's clip comes back at once
    ASSERT_EQ(reported.size(), 1u);
    const auto first = reported[0];
    EXPECT_EQ(first.url.parent_path(), scratch.directory());
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // name begins with "1-".
    EXPECT_EQ(first.url.filename().string().rfind("1-", 0), 0u);
    EXPECT_TRUE(section->recordAgainButton()->isVisible());
    EXPECT_FALSE(section->controlButton()->isVisible());
    save("capture-recorded");
    // Another turn of the clock must not report the same clip a second time.
    clock.runPending();
    EXPECT_EQ(reported.size(), 1u);

    // "Record again" deletes the file already handed over: a host keeps a copy, not the path.
    section->recordAgainButton()->click();
    EXPECT_FALSE(std::filesystem::exists(first.url));
    EXPECT_EQ(kind(), Kind::ready);
    section->controlButton()->click();
    // One jump of 3 s runs all the ticks it covers, just like three steps of 1 s.
    clock.advance(3s);
    ASSERT_EQ(reported.size(), 2u);
    // The second recording gets a new file name, so a host cannot confuse it with the deleted one.
    EXPECT_NE(reported[1].url, first.url);
}

TEST_F(Section, ItsSymbolsAreDrawnAgainForADarkPalette) {
    showAll();
    ASSERT_EQ(kind(), Kind::ready);
    // Two of these buttons are hidden while the camera is ready. Their icons must follow the
    // palette all the same, since they may appear later.
    const std::pair<const char*, QPushButton*> buttons[] = {
        {"record", section->controlButton()},
        {"open", section->openButton()},
        {"record again", section->recordAgainButton()},
    };
    // The placeholder's symbol against its ground: darker on light, lighter on dark.
    const auto symbolContrast = [this] {
        const QImage shot = section->placeholder()->grab().toImage();
        // A pixel close to the corner stands for the ground, which holds as long as the symbol
        // does not reach that far.
        const int ground = shot.pixelColor(2, 2).lightness();
        int darkest = 255;
        int lightest = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                darkest = std::min(darkest, shot.pixelColor(x, y).lightness());
                lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
            }
        return std::pair{ground - darkest, lightest - ground};
    };
    for (const auto& [name, button] : buttons)
        EXPECT_LT(kt::inkLightness(button->icon()).first, 140) << name;
    EXPECT_GT(symbolContrast().first, 25);

    section->setPalette(kt::darkPalette());
    for (const auto& [name, button] : buttons)
        EXPECT_GT(kt::inkLightness(button->icon()).second, 180) << name;
    EXPECT_GT(symbolContrast().second, 25);
    // The second half of the check: a symbol still drawn for the light palette would leave pixels
    // much darker than the new ground.
    EXPECT_LT(symbolContrast().first, 10);

    section->controlButton()->click();  // the countdown's Cancel has no symbol
    EXPECT_TRUE(section->controlButton()->icon().isNull());
    // Changing the palette draws the symbols again, and that must not give the Cancel button the
    // one for Record.
    section->setPalette(QPalette());
    EXPECT_TRUE(section->controlButton()->icon().isNull());
}

TEST_F(Section, CancelReturnsToReadyWithoutRecording) {
    showAll();
    section->controlButton()->click();
    clock.advance(2s);
    EXPECT_EQ(section->controlButton()->text(), QStringLiteral("Cancel"));
    // The same button is pressed again. Its action follows the step, so during the countdown it
    // cancels.
    section->controlButton()->click();
    EXPECT_EQ(kind(), Kind::ready);
    EXPECT_EQ(recorder->started, 0);
    EXPECT_FALSE(section->overlay()->isVisible());
}

TEST_F(Section, FailureShowsTheSentenceWithTheControlThePermissionAllows) {
    // One failed opening: the permission and error to set up, the expected sentence, whether
    // trying again is offered, and the name of the saved picture.
    struct Row {
        SignRecordingAuthorisation state;
        std::optional<SignRecordingError> prepareError;
        const char* text;
        bool tryAgain;
        const char* screen;
    };
    for (const Row& row :
         {Row{SignRecordingAuthorisation::denied,
              {},
              "Korvala cannot use the camera, so it cannot record you. You can turn it on in "
              "Settings.",
              false,
              "capture-failed-denied"},
          Row{SignRecordingAuthorisation::noCamera,
              {},
              "This device has no camera, so recording is not available.",
              false,
              "capture-failed-no-camera"},
          Row{SignRecordingAuthorisation::allowed, SignRecordingError::failed("busy"),
              "The camera stopped working. You can try again.", true, "capture-failed"}}) {
        // The new recorder must be stored before showAll(), which hands over the current one. The
        // new section keeps the steps of the last row out of this one.
        recorder = std::make_shared<kt::FakeRecorder>();
        recorder->state = row.state;
        recorder->prepareError = row.prepareError;
        section = make();
        showAll();
        ASSERT_EQ(kind(), Kind::failed);
        EXPECT_TRUE(section->failureLabel()->isVisible());
        EXPECT_EQ(section->failureLabel()->text(), QString::fromUtf8(row.text));
        // Trying again is offered where the permission is allowed and the camera itself failed.
        // Without permission or camera another attempt would end the same way.
        EXPECT_EQ(section->tryAgainButton()->isVisible(), row.tryAgain);
        EXPECT_FALSE(section->progress()->isVisible());
        save(row.screen);
        if (row.tryAgain) {
            recorder->prepareError.reset();
            auto* same = section->model();
            section->tryAgainButton()->click();
            // The retry reuses the failed model instead of building a new one, so the pointer has
            // to be unchanged.
            EXPECT_EQ(section->model(), same);
            EXPECT_TRUE(section->progress()->isVisible());
            clock.runPending();
            EXPECT_EQ(kind(), Kind::ready);
        }
    }
}

TEST_F(Section, IdleWithAModelInvitesInsteadOfSpinning) {
    showAll();
    recordOne();
    ASSERT_EQ(kind(), Kind::recorded);
    recorder->state = SignRecordingAuthorisation::notAsked;  // the camera went away
    // Recording again discards the clip, and the model then finds the permission no longer
    // allowed. It goes to idle but stays in place, a case that a check for a null model would
    // miss.
    section->recordAgainButton()->click();
    ASSERT_NE(section->model(), nullptr);
    EXPECT_EQ(kind(), Kind::idle);
    EXPECT_FALSE(section->progress()->isVisible());
    EXPECT_TRUE(section->invitation()->isVisible());
    EXPECT_TRUE(section->openButton()->isVisible());
    recorder->state = SignRecordingAuthorisation::allowed;
    // Here the open button has to start the model that already exists, not just create a missing
    // one.
    section->openButton()->click();
    clock.runPending();
    EXPECT_EQ(kind(), Kind::ready);
}

TEST_F(Section, ANewSentenceOrHidingClosesTheCamera) {
    showAll();
    auto* first = section->model();
    ASSERT_EQ(kind(), Kind::ready);
    // Setting equal values must not restart anything, or a repeated update from the host would
    // close an open camera.
    section->setItem({2, 2}, 1);  // the same sentence: nothing
    EXPECT_EQ(section->model(), first);
    section->setItem({3, 2}, 2);
    // Counted before the clock runs: the old camera is closed inside setItem(), and the new one
    // opens in the turn after it.
    EXPECT_EQ(recorder->tornDown, 1);
    clock.runPending();
    EXPECT_EQ(recorder->prepared, 2);
    EXPECT_EQ(kind(), Kind::ready);

    // Moving on while recording: torn down, and the clip is never reported.
    recorder->finishError = SignRecordingError::failed("torn down");
    section->controlButton()->click();
    clock.advance(3s);
    section->setItem({4, 1}, 3);
    clock.runPending();
    EXPECT_TRUE(reported.empty());

    section->setShowsRecording(false);
    EXPECT_EQ(section->model(), nullptr);
    EXPECT_FALSE(section->isShowingContent());
    // Taken as a starting value, because the changes above have closed the camera several times.
    // What matters below is that hide() adds exactly one.
    const int tornDown = recorder->tornDown;
    section->setShowsRecording(true);
    clock.runPending();
    ASSERT_NE(section->model(), nullptr);
    EXPECT_EQ(kind(), Kind::ready);
    section->hide();
    EXPECT_EQ(section->model(), nullptr);
    EXPECT_EQ(recorder->tornDown, tornDown + 1);
}

// The same path with a recorder that writes a real movie and with real worker threads. Each
// background step therefore takes two calls: wait for the worker, then run the clock to deliver
// the result.
TEST(SignCaptureSectionStub, RecordsAPlayableMovieIntoTheScratchFolder) {
    kt::TempDir folder;
    media::RecordingScratch scratch(folder.path());
    ui::ManualExecutor clock;
    ui::Worker worker(2);
    auto stub = std::make_shared<media::StubRecorder>(SignRecordingAuthorisation::allowed,
                                                      std::nullopt, 2s);
    // Declared outside the block, since the section's callback writes into it and the checks after
    // the block read it.
    std::vector<media::CaptureClip> reported;
    {
        // The section ends with this block, so the checks below also show that a reported clip
        // outlives the section that recorded it.
        ui::SignCaptureSection section(clock, worker);
        section.setOnRecorded([&](const media::CaptureClip& clip) { reported.push_back(clip); });
        section.setItem({2, 2}, 4);
        section.setRecorder(stub);
        section.setScratch(&scratch);
        section.show();
        // The order matters: run the clock first and the result of the opening might not be there
        // yet, which would leave the step at opening.
        worker.waitForDone();
        clock.runPending();
        ASSERT_EQ(section.model()->step().kind, Kind::ready);
        section.controlButton()->click();
        clock.advance(3s);
        worker.waitForDone();  // startRecording
        clock.runPending();
        ASSERT_EQ(section.model()->step().kind, Kind::recording);
        EXPECT_EQ(section.controlButton()->text(), QStringLiteral("Stop"));
        EXPECT_EQ(section.cameraBox()->accessibleDescription(), QStringLiteral("Recording"));
        EXPECT_FALSE(kt::saveScreen(section, "capture-recording").isEmpty());
        section.controlButton()->click();  // Stop: the stub writes its movie
        worker.waitForDone();
        clock.runPending();
        ASSERT_EQ(section.model()->step().kind, Kind::recorded);
    }
    ASSERT_EQ(reported.size(), 1u);
    const auto& clip = reported[0];
    EXPECT_EQ(clip.url.parent_path(), scratch.directory());
    EXPECT_EQ(clip.url.extension(), ".mov");
    // The length given to the stub above comes back unchanged in the clip.
    EXPECT_EQ(clip.duration, 2s);
    ASSERT_TRUE(std::filesystem::exists(clip.url));
    // Opening the file with the reader proves more than its existence: it must have a size the
    // policy accepts and yield at least one frame.
    media::ClipReader reader(clip.url.string());
    EXPECT_TRUE(media::RecordingPolicy::defaultPolicy().isRightShape(reader.info().width,
                                                                     reader.info().height));
    EXPECT_LE(reader.info().width, media::RecordingPolicy::defaultPolicy().maximumWidth);
    EXPECT_TRUE(reader.next().has_value());
}

}  // namespace

namespace {

// The name of the recorder is looked up through a function passed in, so the test does not touch
// the real environment of the process.
TEST(Recorders, TheStubOnlyWhenAskedFor) {
    struct Row {
        std::optional<std::string> variable;
        bool stub;
    };
    // The match is exact: a capital letter, a trailing space or another word gives the camera
    // recorder, the same as an unset variable.
    for (const Row& row : {Row{"stub", true}, Row{std::nullopt, false}, Row{"Stub", false},
                           Row{"stub ", false}, Row{"camera", false}}) {
        const auto recorder = ui::makeRecorder([&](std::string_view name) {
            // Answers for this one name. Were the code to ask for another, the first row would get
            // no value and fail.
            return name == "KORVALA_RECORDER" ? row.variable : std::nullopt;
        });
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(dynamic_cast<media::StubRecorder*>(recorder.get()) != nullptr, row.stub)
            << row.variable.value_or("unset");
        // Together with the line above this makes the two kinds exclude each other, so a recorder
        // of some third type would fail as well.
        EXPECT_EQ(dynamic_cast<media::CameraRecorder*>(recorder.get()) != nullptr, !row.stub);
    }
}

}  // namespace
