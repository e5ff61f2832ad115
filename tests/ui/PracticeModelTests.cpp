// The practice model over the main dictionary fixture, in-memory defaults and keyring, a
// scripted scorer, a fake recorder and inline work applied on a manual main thread, so that a
// test decides when each answer comes back.
#include <gtest/gtest.h>

#include <fstream>

#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "FakeRecorder.hpp"
#include "PracticeFakes.hpp"
#include "TempDir.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"
#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/practice/PracticeRunPresenter.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Model = ui::PracticeModel;
using media::SignRecordingAuthorisation;
using practice::PracticeDirection;
using practice::PracticeItem;
using practice::ScorerName;

namespace {

using kt::ScriptedScorer;

// Everything a model needs, kept apart for each test. The services built by make() hold a pointer
// to this object, and the model is handed its preferences and executors, so a World must outlive
// its models and must not be moved. Members are built in the order written, and later ones use the
// folder, defaults and scorer declared above them.
struct World {
    kt::TempDir folder;
    std::shared_ptr<data::DictionaryStore> dictionary = kt::openFixtureStore(folder.path());
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    ui::PracticePreferences preferences{defaults};
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<ScriptedScorer> scorer = std::make_shared<ScriptedScorer>();
    // What the scripted choice hands out. A test that wants another scorer must replace it before
    // the model is prepared, because the model chooses only once.
    std::shared_ptr<const practice::InterpretationScoring> chosen = scorer;
    std::shared_ptr<kt::FakeRecorder> recorder = std::make_shared<kt::FakeRecorder>();
    // Holds the results of background work until a test calls runPending, which is what lets a
    // test act between a request and its answer.
    ui::ManualExecutor mainThread;
    ui::Worker inline_{0};
    bool scripted = true;  // the scripted scorer, else the standard choice
    // Counts calls of the scripted choice only; it stays 0 when the standard choice is used.
    int choices = 0;
    std::optional<std::string> scorerVariable = "self";  // no on-device model
    std::filesystem::path kept = folder.path() / "group" / "Recordings";
    bool groupAvailable = true;

    // Builds a model without preparing it. `scripted` is read here and now, while the scorer
    // variable, the chosen scorer, the kept folder and `groupAvailable` are read when the model
    // calls its services, so those can still be changed afterwards.
    std::unique_ptr<Model> make() {
        Model::Services services;
        services.secrets = secrets;
        services.http = std::make_shared<kt::FakeHttpClient>();
        // Any other variable reads as unset, so the environment of the machine running the tests
        // cannot change a result.
        services.environment = [this](std::string_view name) -> std::optional<std::string> {
            return name == "KORVALA_SCORER" ? scorerVariable : std::nullopt;
        };
        services.languageModels = std::make_shared<practice::UnavailableLanguageModelProvider>();
        if (scripted) {
            services.chooseScorer = [this] {
                ++choices;
                return practice::ScorerSelection{
                    chosen, practice::OnDeviceScorer::Availability::deviceNotEligible};
            };
        }
        services.scratchParent = folder.path() / "tmp";
        services.openSavedRecordings = [this]() -> std::optional<media::SavedRecordings> {
            if (!groupAvailable)
                return std::nullopt;
            return media::SavedRecordings(kept);
        };
        // A fixed clock, because the time becomes part of a kept clip's file name: 1765000000
        // there is this value in seconds.
        services.now = [] { return std::chrono::system_clock::time_point(1'765'000'000s); };
        services.sessionSeed = 7;
        return std::make_unique<Model>(std::move(services), preferences, mainThread, inline_,
                                       inline_);
    }
    // prepare alone leaves the topics and sentences waiting on the main thread. Without the
    // runPending here a session would start before they had been applied.
    std::unique_ptr<Model> prepared() {
        auto model = make();
        model->prepare(dictionary);
        mainThread.runPending();
        return model;
    }
    // A prepared model in a running session whose current sentence has `answer` written.
    std::unique_ptr<Model> answering(std::string answer = "a dog") {
        auto model = prepared();
        model->startSession();
        model->setAttempt(std::move(answer));
        return model;
    }
    // A signing session with a camera.
    std::unique_ptr<Model> signing() {
        // The recorder and the direction have to be set before startSession, since that is when
        // the scratch folder is made. Both are already in place here when prepare is called.
        auto model = make();
        model->setRecorder(recorder);
        model->setDirection(PracticeDirection::englishToNZSL);
        model->prepare(dictionary);
        mainThread.runPending();
        model->startSession();
        return model;
    }
    // Needs a session that has a scratch folder. It writes a real file, so that tests can see
    // clips being moved and deleted, and asking again for the same sentence number gives a new
    // path.
    media::CaptureClip clip(const Model& model, std::int64_t sentence) {
        auto path = model.scratch()->nextClip(sentence);
        std::ofstream(path) << "movie";
        return media::CaptureClip(path, 2500ms);
    }
};

const std::string selfNotice =
    "This computer has no on-device scoring model, so you will mark your own answers.";

TEST(PracticeModel, PrepareChoosesOnceAndLoadsTopicsAndPool) {
    World world;
    auto model = world.prepared();
    EXPECT_EQ(world.choices, 1);
    EXPECT_EQ(model->dictionary(), world.dictionary);
    EXPECT_FALSE(model->topics().empty());
    // The fixture holds four sentences in all and three under the food topic, so the later counts
    // of 4 and 3 tell which load was applied.
    EXPECT_EQ(model->pool().count(), 4);
    EXPECT_EQ(model->loadedTopic(), std::nullopt);
    EXPECT_EQ(model->scorerName(), ScorerName::remote);

    model->setTopic("Food and drink");
    model->prepare(world.dictionary);
    world.mainThread.runPending();
    EXPECT_EQ(world.choices, 1) << "the scorer is chosen once for the model's life";
    EXPECT_EQ(model->pool().count(), 3);
    EXPECT_EQ(model->loadedTopic(), "Food and drink");
    EXPECT_EQ(model->availableCount(), 3);

    // A topic with nothing to practise stays empty; the next prepare tries it again.
    model->setTopic("No such topic");
    model->prepare(world.dictionary);
    world.mainThread.runPending();
    EXPECT_EQ(model->availableCount(), 0);
    // A session can start with no sentences and then has no current one. Advancing, writing and
    // scoring must all pass without effect, so the scorer is not asked.
    model->startSession();
    EXPECT_FALSE(model->session()->current().has_value());
    model->advance();
    model->setAttempt("anything");
    model->scoreCurrentAttempt();
    EXPECT_FALSE(model->isScoring());
    EXPECT_TRUE(world.scorer->asked.empty());
}

TEST(PracticeModel, OnlyTheLatestOfOverlappingPreparesApplies) {
    World world;
    auto model = world.make();
    // Keeps each change of the loaded topic as the model reports it. The end state alone would not
    // do: a stale load applied first and then overwritten would leave the right result but put the
    // food topic in this list.
    std::vector<std::optional<std::string>> seen;
    QObject::connect(model.get(), &Model::changed, [&] {
        if (seen.empty() || seen.back() != model->loadedTopic())
            seen.push_back(model->loadedTopic());
    });
    model->setTopic("Food and drink");
    model->prepare(world.dictionary);
    model->setTopic(std::nullopt);
    model->prepare(world.dictionary);  // before the first has come back
    // Both loads are still pending here, as nothing has run on the manual main thread.
    EXPECT_TRUE(model->isPreparing());
    world.mainThread.runPending();

    EXPECT_FALSE(model->isPreparing());
    EXPECT_EQ(model->pool().count(), 4);
    EXPECT_EQ(model->loadedTopic(), std::nullopt);
    EXPECT_TRUE(model->selection().has_value());
    EXPECT_FALSE(model->topics().empty());
    for (const auto& topic : seen)
        EXPECT_NE(topic, "Food and drink") << "the superseded load was applied";
}

TEST(PracticeModel, ScorerNameAndNoticeFollowTheChoiceAndTheDirection) {
    struct Case {
        std::optional<std::string> variable;
        bool keyStored;
        PracticeDirection direction;
        ScorerName name;
        std::optional<std::string> notice;
    };
    // The stored key changes the name only when the learner watches signing, and there the notice
    // stays the same with or without it. When the learner signs, the name is self-assessment and
    // there is no notice, whatever is stored.
    const std::vector<Case> cases{
        {"self", false, PracticeDirection::nzslToEnglish, ScorerName::selfAssessment, selfNotice},
        {"self", true, PracticeDirection::nzslToEnglish, ScorerName::remote, selfNotice},
        {"self", true, PracticeDirection::englishToNZSL, ScorerName::selfAssessment, {}},
        {"self", false, PracticeDirection::englishToNZSL, ScorerName::selfAssessment, {}},
    };
    for (const auto& c : cases) {
        World world;
        // Uses the model's standard choice in place of the scripted one, so that the stored key
        // and the variable have a say.
        world.scripted = false;
        world.scorerVariable = c.variable;
        if (c.keyStored)
            practice::APIKeyStore::standard(world.secrets).save("sk-test");
        auto model = world.make();
        // Before the first prepare the name falls back to self-assessment, but the notice stays
        // empty, so the learner is told nothing until a choice has been made.
        EXPECT_EQ(model->scorerName(), ScorerName::selfAssessment) << "nothing chosen yet";
        EXPECT_EQ(model->scorerNotice(), std::nullopt);
        model->setDirection(c.direction);
        model->prepare(world.dictionary);
        world.mainThread.runPending();
        EXPECT_EQ(model->scorerName(), c.name) << c.keyStored;
        const auto notice = model->scorerNotice();
        EXPECT_EQ(notice ? std::optional(notice->toStdString()) : std::nullopt, c.notice);
    }
}

TEST(PracticeModel, SessionsDrawFromTheChosenLength) {
    World world;
    auto model = world.prepared();
    model->startSession();
    // The default length is ten, more than the four sentences in the fixture, so the session takes
    // them all.
    EXPECT_EQ(model->session()->items().size(), 4u) << "fewer sentences than the length";
    int perLength = 0;
    for (auto length : PracticeItem::allLengths) {
        // Takes effect without another prepare: the available count follows at once, as it filters
        // sentences already loaded.
        model->setLength(length);
        perLength += model->availableCount();
        model->startSession();
        EXPECT_EQ(model->session()->items().size(),
                  static_cast<std::size_t>(model->availableCount()));
        for (const auto& item : model->session()->items())
            EXPECT_EQ(item.length(), length);
    }
    // Each sentence falls in exactly one length, so the counts for the separate lengths add up to
    // the whole pool.
    EXPECT_EQ(perLength, 4);
}

TEST(PracticeModel, ScoringSendsTheTrimmedAnswerOnceAndKeepsTheResult) {
    World world;
    auto model = world.answering("  a dog\n ");
    // Copied before scoring and advancing, because the current sentence changes when the session
    // moves on.
    const auto reference = model->session()->current()->reference;
    model->scoreCurrentAttempt();
    EXPECT_TRUE(model->isScoring());
    model->scoreCurrentAttempt();  // one request at a time
    world.mainThread.runPending();
    ASSERT_EQ(world.scorer->asked.size(), 1u);
    // The scorer sees the answer without its outer white space, while the session keeps the text
    // as typed, as checked below.
    EXPECT_EQ(world.scorer->asked[0], (std::pair<std::string, std::string>("a dog", reference)));
    EXPECT_FALSE(model->isScoring());
    EXPECT_EQ(model->result(), practice::InterpretationScore::make(4, "close"));

    // Advancing is what files the scored attempt in the session; it also clears the answer and the
    // result for the next sentence.
    model->advance();
    ASSERT_EQ(model->session()->attempts().size(), 1u);
    EXPECT_EQ(model->session()->attempts()[0].attempt, "  a dog\n ") << "kept as written";
    EXPECT_EQ(model->attempt(), "");
    EXPECT_EQ(model->result(), std::nullopt);
}

TEST(PracticeModel, BlankAnswersAndFailuresLeaveNoScore) {
    World world;
    auto model = world.answering(" \n\t ");
    EXPECT_FALSE(model->canCheck());
    model->scoreCurrentAttempt();
    EXPECT_FALSE(model->isScoring());
    EXPECT_TRUE(world.scorer->asked.empty());

    // Makes the scripted scorer throw. The model has to turn that into a message and stop scoring,
    // leaving no result behind.
    world.scorer->failure = practice::ScoringError::noAPIKey();
    model->setAttempt("a cat");
    model->scoreCurrentAttempt();
    world.mainThread.runPending();
    EXPECT_EQ(model->result(), std::nullopt);
    EXPECT_EQ(model->scoringError(), "No API key is set for remote scoring.");
    EXPECT_FALSE(model->isScoring()) << "the learner can try again";

    // An answer written but never scored is skipped, not recorded.
    model->advance();
    EXPECT_TRUE(model->session()->attempts().empty());
    EXPECT_EQ(model->session()->index(), 1);
    EXPECT_EQ(model->scoringError(), std::nullopt);
}

TEST(PracticeModel, AScoreThatComesBackAfterTheLearnerMovedOnIsDropped) {
    for (bool restarts : {false, true}) {
        World world;
        auto model = world.answering();
        // The request is made but its answer stays pending until runPending, so the learner can
        // move on in between.
        model->scoreCurrentAttempt();
        if (restarts)
            model->startSession();
        else
            model->advance();  // skipped while the score was on its way
        // Moving on ends the scoring state at once, without waiting for the late answer, so the
        // next sentence can be checked straight away.
        EXPECT_FALSE(model->isScoring());
        world.mainThread.runPending();
        EXPECT_EQ(model->result(), std::nullopt) << restarts;
        EXPECT_TRUE(model->session()->attempts().empty());

        // The next sentence scores on its own.
        world.scorer->stars = 2;
        model->setAttempt("a bird");
        model->scoreCurrentAttempt();
        world.mainThread.runPending();
        // Two stars, where the dropped answer had the default four, so a stale score could not
        // pass for this one.
        EXPECT_EQ(model->result()->score, 2);
    }
}

TEST(PracticeModel, SelfAssessmentTakesTheLearnersRating) {
    World world;
    // Replaced before answering() prepares the model, which is when the choice is made.
    world.chosen = std::make_shared<practice::SelfAssessmentScorer>();
    auto model = world.answering();
    EXPECT_EQ(model->scorerName(), ScorerName::selfAssessment);
    model->setRevealed(true);
    // Scoring without a rating is an error the learner can put right: the sentence stays current,
    // and a second try with a rating succeeds and clears the message.
    model->scoreCurrentAttempt();  // no rating yet
    world.mainThread.runPending();
    EXPECT_EQ(model->scoringError(),
              "The scorer's answer could not be read: no self-assessment was given");
    model->setSelfRating(5);
    model->scoreCurrentAttempt();
    world.mainThread.runPending();
    EXPECT_EQ(model->result(), practice::InterpretationScore::make(5, std::nullopt));
    EXPECT_EQ(model->scoringError(), std::nullopt);
    EXPECT_TRUE(model->isRevealed());
    // The revealed answer and the rating belong to one sentence, so both are cleared on the way to
    // the next.
    model->advance();
    EXPECT_FALSE(model->isRevealed());
    EXPECT_EQ(model->selfRating(), std::nullopt);
}

TEST(PracticeModel, ApplyingAnOwnRatingGivesAScoreOnlyWhenThereIsNone) {
    struct Case {
        std::optional<int> rating;
        std::optional<int> earlier;  // a score the sentence already has
        std::optional<int> expected;
    };
    // Ratings 1 to 5 count, while 0, 6 and no rating leave the sentence without a score. In the
    // last row a score of 4 is already there and the rating of 2 does not replace it.
    const std::vector<Case> cases{
        {3, {}, 3}, {1, {}, 1}, {5, {}, 5}, {0, {}, {}}, {6, {}, {}}, {{}, {}, {}}, {2, 4, 4},
    };
    for (const auto& c : cases) {
        World world;
        auto model = world.answering();
        if (c.earlier) {
            world.scorer->stars = *c.earlier;
            model->scoreCurrentAttempt();
            world.mainThread.runPending();
        }
        model->setSelfRating(c.rating);
        // Applied directly, with no trip through the main thread, so the result can be read on the
        // next line.
        model->applySelfRating();
        EXPECT_EQ(model->result() ? std::optional(model->result()->score) : std::nullopt,
                  c.expected)
            << c.rating.value_or(-1);
    }
}

TEST(PracticeModel, ASigningSessionGetsAScratchFolderOnlyWhenTheCameraCanRecord) {
    struct Case {
        std::optional<SignRecordingAuthorisation> camera;  // none: no recorder
        bool canRecord;
    };
    // Denied still counts as able to record, like not asked; only a restricted camera, no camera
    // or no recorder rules recording out.
    const std::vector<Case> cases{
        {{}, false},
        {SignRecordingAuthorisation::notAsked, true},
        {SignRecordingAuthorisation::allowed, true},
        {SignRecordingAuthorisation::denied, true},
        {SignRecordingAuthorisation::restricted, false},
        {SignRecordingAuthorisation::noCamera, false},
    };
    for (const auto& c : cases) {
        World world;
        auto model = world.make();
        if (c.camera) {
            world.recorder->state = *c.camera;
            model->setRecorder(world.recorder);
        }
        EXPECT_EQ(model->cameraAuthorisation(), c.camera);
        EXPECT_EQ(model->canRecord(), c.canRecord);
        model->prepare(world.dictionary);
        world.mainThread.runPending();
        model->setDirection(PracticeDirection::englishToNZSL);
        model->startSession();
        EXPECT_EQ(model->scratch() != nullptr, c.canRecord);
        // Changing direction and starting again must also drop the folder of the signing session
        // before it, not just avoid making a new one.
        model->setDirection(PracticeDirection::nzslToEnglish);
        model->startSession();
        EXPECT_EQ(model->scratch(), nullptr) << "a watching session records nothing";
    }
}

TEST(PracticeModel, ASecondClipOfASentenceReplacesTheFirstInItsPlace) {
    World world;
    auto model = world.signing();
    const auto& items = model->session()->items();
    const auto first = world.clip(*model, 1);
    model->addRecording(first, items[0]);
    model->addRecording(world.clip(*model, 2), items[1]);
    // Copied now, because the entry it comes from is about to be replaced.
    const auto firstID = model->recordings()[0].id;
    const auto again = world.clip(*model, 1);
    model->addRecording(again, items[0]);

    // The new take goes into the old one's position instead of the end, so the list keeps the
    // order of the sentences. It gets an id of its own, which tells the two takes apart although
    // the item is the same, and the file of the replaced take is deleted.
    ASSERT_EQ(model->recordings().size(), 2u);
    EXPECT_EQ(model->recordings()[0].item, items[0]);
    EXPECT_EQ(model->recordings()[0].clip, again);
    EXPECT_NE(model->recordings()[0].id, firstID);
    EXPECT_EQ(model->recordings()[1].item, items[1]);
    EXPECT_FALSE(std::filesystem::exists(first.url));
    EXPECT_TRUE(std::filesystem::exists(again.url));
}

TEST(PracticeModel, EndingKeepsTheClipsUnderTheirNamesAndRemovesTheScratchFolder) {
    for (bool keeps : {true, false}) {
        World world;
        auto model = world.signing();
        model->setKeepsRecordings(keeps);
        // The item and the scratch path are copied, because ending the session clears both from
        // the model.
        const auto item = model->session()->items()[0];
        model->addRecording(world.clip(*model, 1), item);
        const auto scratch = model->scratch()->directory();

        EXPECT_TRUE(model->endSession());
        EXPECT_FALSE(std::filesystem::exists(scratch));
        EXPECT_EQ(model->session(), std::nullopt);
        EXPECT_TRUE(model->recordings().empty());
        EXPECT_EQ(model->scratch(), nullptr);
        // Sign, display order and time in seconds make the name: sign 12 with display order 1
        // would give 12-1-1765000000.mov.
        const auto name = std::to_string(item.signID) + "-" + std::to_string(item.id.displayOrder) +
                          "-1765000000.mov";
        // Without keeping, the clip goes with the scratch folder and nothing appears under the
        // kept folder.
        EXPECT_EQ(std::filesystem::exists(world.kept / name), keeps) << name;
        EXPECT_EQ(model->savedRecordingsExist(), keeps);
    }
}

TEST(PracticeModel, AClipThatCannotBeKeptStaysInTheScratchFolderAndTheLearnerIsTold) {
    World world;
    // A file where the kept folder should go: nothing can be moved there.
    std::filesystem::create_directories(world.kept.parent_path());
    std::ofstream(world.kept) << "in the way";
    auto model = world.signing();
    model->setKeepsRecordings(true);
    const auto clip = world.clip(*model, 1);
    model->addRecording(clip, model->session()->items()[0]);

    // A failed end changes nothing the learner could lose: the file, the list of recordings, the
    // scratch folder and the session all remain, which is what makes a second try possible.
    EXPECT_FALSE(model->endSession());
    EXPECT_TRUE(std::filesystem::exists(clip.url)) << "the clip was lost";
    ASSERT_EQ(model->recordings().size(), 1u);
    EXPECT_NE(model->scratch(), nullptr);
    EXPECT_TRUE(model->session().has_value());
    ASSERT_TRUE(model->keepFailure().has_value());
    EXPECT_FALSE(model->keepFailure()->isEmpty());

    // Once the way is clear, ending again keeps it.
    std::filesystem::remove(world.kept);
    // The same call serves as the retry, and its success also clears the earlier message.
    EXPECT_TRUE(model->endSession());
    EXPECT_EQ(model->keepFailure(), std::nullopt);
    EXPECT_EQ(media::SavedRecordings(world.kept).all().size(), 1u);

    // A kept-recordings store that cannot be opened keeps nothing and says so too.
    World closed;
    // Makes opening the kept recordings return nothing, a different failure from a folder that
    // opens but cannot take the clip.
    closed.groupAvailable = false;
    auto other = closed.signing();
    other->setKeepsRecordings(true);
    const auto unkept = closed.clip(*other, 1);
    other->addRecording(unkept, other->session()->items()[0]);
    EXPECT_FALSE(other->savedRecordingsExist());
    EXPECT_FALSE(other->endSession());
    EXPECT_TRUE(std::filesystem::exists(unkept.url));
    EXPECT_TRUE(other->keepFailure().has_value());
    // Ending without keeping is always possible.
    other->discardSession();
    // Discarding deletes the clip and the message together, so a learner is not held in a session
    // whose clips cannot be kept.
    EXPECT_FALSE(std::filesystem::exists(unkept.url));
    EXPECT_EQ(other->keepFailure(), std::nullopt);
}

TEST(PracticeModel, SettingsAreWrittenAtOnceAndFollowTheSharedPreferences) {
    World world;
    auto model = world.make();
    EXPECT_EQ(model->sessionLength(), 10);
    model->setSessionLength(20);
    EXPECT_EQ(world.defaults->value("practice.sessionLength"), nlohmann::json(20));
    // A second model on the same preferences starts with the new value, so the setting does not
    // live in the first model.
    EXPECT_EQ(world.make()->sessionLength(), 20);

    model->setLength(PracticeItem::Length::medium);
    EXPECT_EQ(world.defaults->value("practice.sentenceLength"), nlohmann::json("medium"));
    model->setLength(std::nullopt);
    // No length chosen is stored as an absent key, not as a null value.
    EXPECT_EQ(world.defaults->value("practice.sentenceLength"), std::nullopt);

    model->setDirection(PracticeDirection::englishToNZSL);
    EXPECT_EQ(world.defaults->value("practice.direction"), nlohmann::json("englishToNZSL"));

    // The Settings window writes through the same shared object.
    world.preferences.setKeepsRecordings(true);
    // The model reads through the shared preferences without keeping its own copy, so a change
    // made on either side shows on the other at once.
    EXPECT_TRUE(model->keepsRecordings());
    model->setKeepsRecordings(false);
    EXPECT_FALSE(world.preferences.keepsRecordings());
}

TEST(PracticeModel, TheRunViewReadsTheTakeOfTheSentenceShown) {
    World world;
    auto idle = world.make();
    EXPECT_EQ(ui::PracticeRunInputs::of(*idle), std::nullopt) << "no session";

    auto model = world.signing();
    model->setKeepsRecordings(true);
    model->addRecording(world.clip(*model, 1), model->session()->items()[0]);
    auto inputs = ui::PracticeRunInputs::of(*model);
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(inputs->direction, PracticeDirection::englishToNZSL);
    // The scripted scorer calls itself remote, but a signing session is always marked by the
    // learner, so the name differs from the one chosen.
    EXPECT_EQ(inputs->scorerName, ScorerName::selfAssessment);
    EXPECT_TRUE(inputs->hasTake);
    // A take without a score puts the screen in the phase where the learner rates it.
    EXPECT_EQ(ui::practiceRunState(*inputs).phase, ui::PracticeRunState::Phase::ratingTake);

    // Rating, applying and advancing files a score of 3 and moves on, so the take stays in the
    // count but no longer belongs to the sentence shown.
    model->setSelfRating(3);
    model->applySelfRating();
    model->advance();
    inputs = ui::PracticeRunInputs::of(*model);
    EXPECT_FALSE(inputs->hasTake) << "the take belongs to the sentence before";
    EXPECT_EQ(inputs->recordingCount, 1);
    EXPECT_TRUE(inputs->keepsRecordings);
    // One score of 3 gives an average of 3.0. The locale is passed in so that the decimal point
    // does not depend on the machine.
    EXPECT_EQ(ui::practiceRunState(*inputs, "en_NZ").average, "Average 3.0 out of 5");
}

}  // namespace
