/*
 * Runs a practice session from loading to clean-up. prepare() and scoreCurrentAttempt() give a
 * worker copies of what it needs, and their completion steps write the outcome into the model. A
 * session then goes through startSession(), an answer with its score or self-rating, and advance()
 * for each further sentence, until endSession() keeps or drops the clips. answerSerial_ ties a
 * score to the answer it was asked for, and scratch_ holds the session's clips until they are kept
 * or the folder is reset.
 */
#include "korvala/ui/practice/PracticeModel.hpp"

#include <algorithm>
#include <system_error>

#include "korvala/platform/Text.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

using practice::PracticeDirection;
using practice::ScorerName;
using Availability = practice::OnDeviceScorer::Availability;

namespace {

// The default way to open the saved recordings. A failure becomes an empty optional, which
// refreshCamera() reads as no saved recordings and keepRecordings() as a failure to keep them.
std::optional<media::SavedRecordings> openGroupRecordings() {
    try {
        return media::SavedRecordings::shared(media::SavedRecordings::appGroupIdentifier);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::filesystem::path systemTemporaryFolder() {
    // With an error code passed in, a missing temporary folder is reported here instead of thrown,
    // so the constructor can carry on with /tmp.
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

constexpr const char* keepFailureText =
    "Some recordings could not be kept. They stay with this session until you keep them or end "
    "without keeping them.";

}  // namespace

PracticeModel::PracticeModel(Services services, PracticePreferences& preferences,
                             Executor& mainThread, Worker& dictionaryWorker, Worker& scoringWorker,
                             QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      preferences_(preferences),
      loads_(mainThread, dictionaryWorker),
      scores_(mainThread, scoringWorker) {
    // Fills the gaps in the services once, so that later code can use these three without testing
    // them. The scorer-related services may stay empty; chooseScorer() tests for those itself.
    if (!services_.openSavedRecordings)
        services_.openSavedRecordings = openGroupRecordings;
    if (!services_.now)
        services_.now = [] { return std::chrono::system_clock::now(); };
    if (services_.scratchParent.empty())
        services_.scratchParent = systemTemporaryFolder();
    // The signal connected below reports later changes, so the first values have to be read by
    // hand.
    readPreferences();
    // The Settings window writes the same preferences: follow them, so that neither disagrees.
    preferencesConnection_ =
        connect(&preferences_, &PracticePreferences::changed, this, [this] { readPreferences(); });
}

PracticeModel::~PracticeModel() {
    // Cut while the members still exist: QObject's own destructor would disconnect only after they
    // are gone, and the handler writes to them.
    disconnect(preferencesConnection_);
}

void PracticeModel::readPreferences() {
    assign(storedSessionLength_, preferences_.sessionLength());
    assign(storedLength_, preferences_.sentenceLength());
    assign(storedDirection_, preferences_.direction());
    assign(storedKeepsRecordings_, preferences_.keepsRecordings());
}

// Settings ------------------------------------------------------------------------------------

void PracticeModel::setSessionLength(int length) {
    // The member is set before the preference is written, here and in the next three setters. A
    // change signal raised by the write leads back into readPreferences(), which then finds the
    // model already up to date.
    assign(storedSessionLength_, length);
    preferences_.setSessionLength(length);
}

void PracticeModel::setLength(std::optional<practice::PracticeItem::Length> length) {
    assign(storedLength_, length);
    preferences_.setSentenceLength(length);
}

void PracticeModel::setDirection(PracticeDirection direction) {
    assign(storedDirection_, direction);
    preferences_.setDirection(direction);
}

void PracticeModel::setKeepsRecordings(bool keeps) {
    assign(storedKeepsRecordings_, keeps);
    preferences_.setKeepsRecordings(keeps);
}

void PracticeModel::setTopic(std::optional<std::string> topic) {
    // This records the choice without loading anything. The pool keeps the sentences of
    // loadedTopic_ until prepare() runs again and sees that the two topics differ.
    assign(topic_, std::move(topic));
}

void PracticeModel::setAttempt(std::string attempt) {
    assign(attempt_, std::move(attempt));
}

void PracticeModel::setSelfRating(std::optional<int> rating) {
    assign(selfRating_, rating);
}

void PracticeModel::setRevealed(bool revealed) {
    assign(isRevealed_, revealed);
}

// Derived values ------------------------------------------------------------------------------

int PracticeModel::availableCount() const {
    // No stored length means sentences of any length. startSession() filters in the same way, so
    // this count matches the sentences a session can draw from.
    if (!storedLength_)
        return pool_.count();
    return pool_.count(practice::PracticePool::LengthSet{*storedLength_});
}

bool PracticeModel::canRecord() const {
    // Empty until refreshCamera() has run with a recorder set, so recording is ruled out before
    // that.
    if (!cameraAuthorisation_)
        return false;
    switch (*cameraAuthorisation_) {
        case media::SignRecordingAuthorisation::notAsked:
        case media::SignRecordingAuthorisation::allowed:
        // A refusal does not rule recording out here, unlike a restriction or a missing camera, so
        // startSession() makes a scratch folder in this case too.
        case media::SignRecordingAuthorisation::denied:
            return true;
        case media::SignRecordingAuthorisation::restricted:
        case media::SignRecordingAuthorisation::noCamera:
            return false;
    }
    return false;
}

bool PracticeModel::canCheck() const {
    // An attempt of blanks and line breaks trims to nothing and cannot be checked.
    // scoreCurrentAttempt() applies the same trim, so the two agree on what counts as an answer.
    return !platform::text::trimWhitespaceAndNewlines(attempt_).empty();
}

ScorerName PracticeModel::scorerName() const {
    if (storedDirection_ == PracticeDirection::englishToNZSL || !selection_)
        return ScorerName::selfAssessment;  // a signed answer is always rated by the learner
    return selection_->name();
}

std::optional<QString> PracticeModel::practiceNotice(Availability availability) {
    switch (availability) {
        case Availability::ready:
            return std::nullopt;
        case Availability::deviceNotEligible:
            return localised(
                "This computer has no on-device scoring model, so you will mark your own answers.");
        case Availability::appleIntelligenceNotEnabled:
            return localised(
                "On-device scoring is switched off, so you will mark your own answers.");
        case Availability::modelNotReady:
            return localised(
                "The on-device model is still downloading. Until it is ready, you will "
                "mark your own answers.");
        case Availability::unavailable:
            return localised(
                "Scoring for you is not available right now, so you will mark your own answers.");
    }
    return std::nullopt;
}

std::optional<QString> PracticeModel::scorerNotice() const {
    // A signed answer is rated by the learner whatever the device offers, so a notice about
    // missing scoring would say nothing useful there.
    if (storedDirection_ == PracticeDirection::englishToNZSL || !selection_ ||
        !selection_->onDeviceUnavailable)
        return std::nullopt;
    return practiceNotice(*selection_->onDeviceUnavailable);
}

// Loading -------------------------------------------------------------------------------------

practice::ScorerSelection PracticeModel::chooseScorer(const Services& services) {
    // A chooser supplied with the services replaces all the steps below. prepare() calls this
    // function on the dictionary worker, so it works from the services passed in and touches no
    // member of the model.
    if (services.chooseScorer)
        return services.chooseScorer();
    auto provider = services.languageModels ? services.languageModels
                                            : practice::LanguageModelProvider::systemDefault();
    const auto availability =
        practice::ScorerSelection::onDeviceAvailability(*provider, services.environment);
    // Stays empty unless there is both a place to read the key from and a way to send requests.
    std::optional<practice::RemoteScorer> remote;
    if (services.secrets && services.http)
        remote.emplace(practice::APIKeyStore::standard(services.secrets), services.remoteModel,
                       services.http);
    // Practice never uses the hosted scorer.
    return practice::ScorerSelection::choose(availability, remote, std::nullopt,
                                             practice::SelfAssessmentScorer(), provider);
}

bool PracticeModel::isPreparing() const {
    return loads_.isRunning("prepare");
}

void PracticeModel::prepare(std::shared_ptr<data::DictionaryStore> dictionary) {
    dictionary_ = std::move(dictionary);
    emit changed();  // a new store always notifies

    struct Loaded {
        std::optional<practice::ScorerSelection> selection;
        std::optional<std::vector<data::Topic>> topics;
        // The outer optional tells whether the sign was looked up, the inner one whether there is
        // a sign to show. The completion step tests the outer one, so an empty answer is still
        // delivered.
        std::optional<std::optional<data::Sign>> illustration;
        std::optional<practice::PracticePool> pool;
    };
    // What is missing is decided now; an earlier call still loading is superseded, and this
    // one fetches whatever that one would have brought.
    const bool chooses = !selection_;
    // An empty list counts as not fetched. A failed load also leaves an empty list, so the next
    // prepare() tries again.
    const bool fetchesTopics = topics_.empty();
    const bool fetchesIllustration = !illustration_;
    // A filled pool is reused while the topic stays the same. Going from one topic to another
    // reloads it, and so does an empty pool, which is also what a failed load leaves behind.
    const bool reloadsPool = dictionary_ && !(loadedTopic_ == topic_ && !pool_.isEmpty());
    auto store = dictionary_;
    // The worker gets its own copies of the topic and the store pointer, since the members may
    // change on the main thread while it loads.
    const auto topic = topic_;
    loads_.run(
        "prepare",
        [services = services_, chooses, fetchesTopics, fetchesIllustration, reloadsPool, store,
         topic] {
            Loaded loaded;
            if (chooses)
                loaded.selection = chooseScorer(services);
            // Without a dictionary the scorer is the one thing that can be chosen; the other
            // fields stay empty and the completion step leaves their members alone.
            if (!store)
                return loaded;
            if (fetchesTopics) {
                try {
                    loaded.topics = store->topics();
                } catch (const std::exception&) {
                    loaded.topics = std::vector<data::Topic>{};
                }
            }
            if (fetchesIllustration) {
                try {
                    loaded.illustration = store->sign(illustrationSignID);
                } catch (const std::exception&) {
                    loaded.illustration = std::optional<data::Sign>{};
                }
            }
            if (reloadsPool) {
                try {
                    loaded.pool = practice::PracticePool::load(*store, topic);
                } catch (const std::exception&) {
                    loaded.pool = practice::PracticePool{};
                }
            }
            return loaded;
        },
        [this, topic](Loaded loaded) {
            if (loaded.selection && !selection_) {
                selection_ = std::move(loaded.selection);
                emit changed();  // a new selection always notifies
            }
            if (loaded.topics)
                assign(topics_, std::move(*loaded.topics));
            if (loaded.illustration)
                assign(illustration_, std::move(*loaded.illustration));
            if (loaded.pool) {
                assign(pool_, std::move(*loaded.pool));
                // Stores the topic this load was asked for, not topic_. If the learner picked
                // another one meanwhile, the two differ and the next prepare() reloads the pool.
                assign(loadedTopic_, topic);
            }
        });
}

void PracticeModel::refreshCamera() {
    assign(cameraAuthorisation_,
           recorder_ ? std::optional(recorder_->authorisation()) : std::nullopt);
    bool exist = false;
    // The store is opened afresh on each call. One that cannot be opened or listed counts as
    // holding no recordings.
    if (auto saved = services_.openSavedRecordings()) {
        try {
            exist = !saved->all().empty();
        } catch (const std::exception&) {
            exist = false;
        }
    }
    assign(savedRecordingsExist_, exist);
}

// Passing null empties the authorisation through refreshCamera(), which makes canRecord() false.
void PracticeModel::setRecorder(std::shared_ptr<media::SignRecording> recorder) {
    recorder_ = std::move(recorder);
    emit changed();
    refreshCamera();
}

// The session ---------------------------------------------------------------------------------

void PracticeModel::clearAnswerState() {
    // A new serial makes the completion step in scoreCurrentAttempt() ignore a score asked for the
    // old answer, even one that arrives despite being cancelled.
    ++answerSerial_;
    assign(attempt_, std::string());
    assign(result_, std::nullopt);
    assign(scoringError_, std::optional<std::string>());
    assign(selfRating_, std::optional<int>());
    assign(isRevealed_, false);
}

void PracticeModel::dropPendingScore() {
    // A score still on its way belongs to the answer being cleared: it must not land on the
    // next sentence, and it must not hold the next sentence's Check back either.
    scores_.cancel("score");
    // Has to be cleared here: the completion step of an outdated score returns before it reaches
    // its own reset of this flag, which would leave scoring blocked.
    assign(isScoring_, false);
}

void PracticeModel::startSession() {
    const auto drawFrom =
        storedLength_ ? pool_.filtered(practice::PracticePool::LengthSet{*storedLength_}) : pool_;
    session_ =
        practice::PracticeSession(drawFrom.session(storedSessionLength_, services_.sessionSeed));
    emit changed();
    dropPendingScore();
    clearAnswerState();
    assign(recordings_, std::vector<SessionRecording>());
    assign(keepFailure_, std::optional<QString>());
    // The scratch folder it replaces goes with every clip still in it.
    scratch_.reset();
    // Decided once, as the session starts: a written session, or one without a usable camera, gets
    // no scratch folder.
    if (storedDirection_ == PracticeDirection::englishToNZSL && canRecord()) {
        try {
            scratch_ = std::make_unique<media::RecordingScratch>(services_.scratchParent);
        } catch (const std::exception&) {
            scratch_.reset();  // the session runs without one
        }
    }
    // scratch_ is set without assign(), so its change has to be announced separately.
    emit changed();
}

void PracticeModel::addRecording(media::CaptureClip clip, const practice::PracticeItem& item) {
    auto recordings = recordings_;
    // Each take gets a fresh identifier, even when it replaces an earlier take of the same
    // sentence.
    SessionRecording recording{platform::Uuid::random(), item, std::move(clip)};
    auto same = std::find_if(recordings.begin(), recordings.end(),
                             [&](const SessionRecording& r) { return r.item.id == item.id; });
    if (same != recordings.end()) {
        // A retake replaces the earlier clip in place, so a sentence has at most one. The old file
        // is removed unless both takes share a path, where removing it would delete the new take.
        if (scratch_ && same->clip.url != recording.clip.url)
            scratch_->remove(same->clip.url);
        *same = std::move(recording);
    } else {
        recordings.push_back(std::move(recording));
    }
    assign(recordings_, std::move(recordings));
}

bool PracticeModel::keepRecordings() {
    // Nothing to keep counts as success and clears a failure shown earlier, so endSession() can go
    // on.
    if (recordings_.empty()) {
        assign(keepFailure_, std::optional<QString>());
        return true;
    }
    auto saved = services_.openSavedRecordings();
    // recordings_ is left untouched, so a later call can try all the clips again.
    if (!saved) {
        assign(keepFailure_, std::optional<QString>(localised(keepFailureText)));
        return false;
    }
    // Collects the clips that failed, and they become the new list. If the second of three fails,
    // recordings_ ends up with that one, the result is false, and another call retries it without
    // keeping the other two twice.
    std::vector<SessionRecording> unkept;
    for (const auto& recording : recordings_) {
        try {
            saved->keep(recording.clip.url, recording.item.signID, recording.item.id.displayOrder,
                        services_.now());
        } catch (const std::exception&) {
            unkept.push_back(recording);  // the clip stays where it was
        }
    }
    // Read before the list is moved from on the next line.
    const bool keptAll = unkept.empty();
    assign(recordings_, std::move(unkept));
    assign(keepFailure_,
           keptAll ? std::optional<QString>() : std::optional<QString>(localised(keepFailureText)));
    // Clips just kept may be the first ones saved, so whether saved recordings exist is worked out
    // again.
    refreshCamera();
    return keptAll;
}

void PracticeModel::discardSession() {
    dropPendingScore();
    clearAnswerState();
    assign(session_, std::optional<practice::PracticeSession>());
    assign(recordings_, std::vector<SessionRecording>());
    assign(keepFailure_, std::optional<QString>());
    // Resetting the folder deletes the clips still in it, so whatever should be kept must have
    // gone through keepRecordings() before this.
    if (scratch_) {
        scratch_.reset();
        emit changed();
    }
}

bool PracticeModel::endSession() {
    // On failure the session stays open, and the caller can try again or call discardSession() to
    // leave without the clips. With the preference off, no attempt to keep them is made.
    if (storedKeepsRecordings_ && !keepRecordings())
        return false;  // the clips left are still in the scratch folder
    discardSession();
    return true;
}

void PracticeModel::scoreCurrentAttempt() {
    if (!selection_ || !session_ || !session_->current())
        return;
    if (isScoring_)
        return;
    // The scorer gets the trimmed text, while advance() records attempt_ as it was typed.
    const std::string answer = platform::text::trimWhitespaceAndNewlines(attempt_);
    if (answer.empty())
        return;
    assign(isScoring_, true);
    assign(scoringError_, std::optional<std::string>());
    // The shared pointer is copied into the job, so the scorer lives until the job is done even if
    // the selection changes.
    std::shared_ptr<const practice::InterpretationScoring> scorer = selection_->scorer;
    // Self-assessment scores by the learner's rating, so a scorer is built around the current one
    // instead of using the one in the selection.
    if (selection_->name() == ScorerName::selfAssessment)
        scorer = std::make_shared<practice::SelfAssessmentScorer>(selfRating_);
    const std::string reference = session_->current()->reference;
    const std::uint64_t serial = answerSerial_;
    struct Outcome {
        std::optional<practice::InterpretationScore> score;
        std::string error;
    };
    scores_.run(
        "score",
        [scorer, answer, reference] {
            Outcome outcome;
            try {
                outcome.score = scorer->score(answer, reference);
            } catch (const std::exception& error) {
                // A failure travels back to the main thread as text, and the missing score marks
                // it as one.
                outcome.error = error.what();
            }
            return outcome;
        },
        [this, serial](Outcome outcome) {
            if (serial != answerSerial_)
                return;  // asked for an answer the learner has since left
            if (outcome.score)
                assign(result_, outcome.score);
            else
                assign(scoringError_, std::optional<std::string>(std::move(outcome.error)));
            assign(isScoring_, false);
        });
}

void PracticeModel::applySelfRating() {
    // A result already given is not overwritten, so a repeated call changes nothing.
    if (!session_ || !session_->current() || result_ || !selfRating_)
        return;
    assign(result_, practice::InterpretationScore::make(*selfRating_, std::nullopt));
}

void PracticeModel::advance() {
    if (!session_)
        return;
    const Batch together(*this);  // the next sentence comes with its answer cleared
    // The step is made on a copy, which then replaces the stored session as a whole.
    auto session = *session_;
    // Must come before clearAnswerState(), which empties both the attempt and the result. A
    // sentence left without a result counts as skipped.
    if (result_)
        session.record(attempt_, *result_);
    else
        session.skip();
    assign(session_, std::optional<practice::PracticeSession>(std::move(session)));
    dropPendingScore();
    clearAnswerState();
}

}  // namespace korvala::ui
