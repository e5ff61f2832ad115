#pragma once
// The one object behind a practice session: the learner's practice settings (read through the
// shared practice preferences and written back at once), the material a session draws on (the
// topics, the pool of the chosen topic, the sign that heads the setup page), the scorer chosen
// once for written answers, the running session with the answer to the current sentence, and
// the clips the learner records while signing. Blocking work runs on workers and is applied on
// the main thread only while it is still current: the newest `prepare` wins, and a score that
// comes back after the learner has moved on is dropped. Main thread only.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/media/CaptureClip.hpp"
#include "korvala/media/RecordingScratch.hpp"
#include "korvala/media/SavedRecordings.hpp"
#include "korvala/media/SignRecording.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/practice/PracticePool.hpp"
#include "korvala/practice/PracticeSession.hpp"
#include "korvala/practice/ScorerSelection.hpp"
#include "korvala/ui/live/ChangeSignalling.hpp"
#include "korvala/ui/live/PracticePreferences.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

class PracticeModel : public QObject, private ChangeSignalling<PracticeModel> {
    Q_OBJECT
    friend ChangeSignalling<PracticeModel>;

  public:
    /// One clip recorded of a sentence. A new clip gets a new id, also when it replaces an
    /// earlier clip of the same sentence.
    struct SessionRecording {
        platform::Uuid id;
        practice::PracticeItem item;
        media::CaptureClip clip;
        friend bool operator==(const SessionRecording&, const SessionRecording&) = default;
    };

    /// What the model reads and talks to.
    struct Services {
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<platform::SecretStore> secrets;
        practice::EnvironmentReader environment = practice::processEnvironment();
        std::shared_ptr<practice::LanguageModelProvider> languageModels;
        /// The remote scorer's model setting.
        std::string remoteModel{defaultRemoteModel};
        /// Chooses the scorer; empty: the standard choice over the fields above. Runs on a worker.
        std::function<practice::ScorerSelection()> chooseScorer;
        /// Where a signing session's scratch folder goes; empty: the system's temporary folder.
        std::filesystem::path scratchParent;
        /// The kept recordings; none when the group container is unavailable. Empty: the
        /// "Recordings" folder of the application group.
        std::function<std::optional<media::SavedRecordings>()> openSavedRecordings;
        std::function<std::chrono::system_clock::time_point()> now;
        /// A fixed shuffle for new sessions; none draws one at random.
        std::optional<std::uint64_t> sessionSeed;
    };
    static constexpr std::string_view defaultRemoteModel = "claude-sonnet-5";
    /// The dictionary sign whose illustration heads the setup page.
    static constexpr std::int64_t illustrationSignID = 3700;

    /// `dictionaryWorker` runs the dictionary's loads, `scoringWorker` the scorers.
    PracticeModel(Services services, PracticePreferences& preferences, Executor& mainThread,
                  Worker& dictionaryWorker, Worker& scoringWorker, QObject* parent = nullptr);
    ~PracticeModel() override;

    // The material.
    const practice::PracticePool& pool() const noexcept { return pool_; }
    const std::vector<data::Topic>& topics() const noexcept { return topics_; }
    const std::optional<data::Sign>& illustration() const noexcept { return illustration_; }
    const std::optional<std::string>& topic() const noexcept { return topic_; }
    void setTopic(std::optional<std::string> topic);
    const std::optional<std::string>& loadedTopic() const noexcept { return loadedTopic_; }
    const std::shared_ptr<data::DictionaryStore>& dictionary() const noexcept {
        return dictionary_;
    }
    const std::optional<practice::ScorerSelection>& selection() const noexcept {
        return selection_;
    }
    /// A `prepare` is still loading.
    bool isPreparing() const;

    // The session and the answer to its current sentence.
    const std::optional<practice::PracticeSession>& session() const noexcept { return session_; }
    const std::string& attempt() const noexcept { return attempt_; }
    void setAttempt(std::string attempt);
    const std::optional<practice::InterpretationScore>& result() const noexcept { return result_; }
    bool isScoring() const noexcept { return isScoring_; }
    const std::optional<std::string>& scoringError() const noexcept { return scoringError_; }
    std::optional<int> selfRating() const noexcept { return selfRating_; }
    void setSelfRating(std::optional<int> rating);
    bool isRevealed() const noexcept { return isRevealed_; }
    void setRevealed(bool revealed);

    // Recordings.
    const media::RecordingScratch* scratch() const noexcept { return scratch_.get(); }
    const std::vector<SessionRecording>& recordings() const noexcept { return recordings_; }
    /// Why the last `keepRecordings` left clips behind; none when every clip was kept.
    const std::optional<QString>& keepFailure() const noexcept { return keepFailure_; }
    const std::shared_ptr<media::SignRecording>& recorder() const noexcept { return recorder_; }
    /// Stores the recorder and re-reads the camera permission.
    void setRecorder(std::shared_ptr<media::SignRecording> recorder);
    std::optional<media::SignRecordingAuthorisation> cameraAuthorisation() const noexcept {
        return cameraAuthorisation_;
    }
    bool savedRecordingsExist() const noexcept { return savedRecordingsExist_; }

    // The settings: reading gives the mirror, writing sets it and the shared preference.
    int sessionLength() const noexcept { return storedSessionLength_; }
    void setSessionLength(int length);
    std::optional<practice::PracticeItem::Length> length() const noexcept { return storedLength_; }
    void setLength(std::optional<practice::PracticeItem::Length> length);
    practice::PracticeDirection direction() const noexcept { return storedDirection_; }
    void setDirection(practice::PracticeDirection direction);
    bool keepsRecordings() const noexcept { return storedKeepsRecordings_; }
    void setKeepsRecordings(bool keeps);

    // Derived values.
    /// How many pool sentences the current settings can draw from.
    int availableCount() const;
    /// The camera permission allows a signing session (a refused camera can still be asked).
    bool canRecord() const;
    /// The written answer holds more than white space.
    bool canCheck() const;
    /// Who marks answers under the current settings.
    practice::ScorerName scorerName() const;
    /// Why the on-device model does not mark answers; none when it does or when signing.
    std::optional<QString> scorerNotice() const;
    /// The notice for an availability of the on-device model; none when it is ready.
    static std::optional<QString> practiceNotice(
        practice::OnDeviceScorer::Availability availability);
    /// The scorer for written answers, chosen as the services allow: the on-device model when
    /// ready, else the remote scorer when a key is stored, else the learner's own rating.
    static practice::ScorerSelection chooseScorer(const Services& services);

    /// Stores the dictionary, chooses the scorer once, fetches the topics and the illustration
    /// when missing and reloads the pool when it is empty or the topic changed. A later call
    /// supersedes one still loading.
    void prepare(std::shared_ptr<data::DictionaryStore> dictionary);
    /// Re-reads the camera permission and whether kept recordings exist.
    void refreshCamera();
    /// A new session from the current settings; a signing session gets a fresh scratch folder.
    void startSession();
    /// Stores the clip of one sentence, replacing (and deleting) an earlier clip of it.
    void addRecording(media::CaptureClip clip, const practice::PracticeItem& item);
    /// Moves every clip of the session into the kept recordings. A clip that cannot be kept
    /// stays in the scratch folder and in `recordings`, and `keepFailure` says so; the kept
    /// ones leave `recordings`. Returns whether every clip was kept.
    bool keepRecordings();
    /// Ends the session: keeps the clips first when the setting is on, then clears the
    /// session, the recordings and the scratch folder. When a clip could not be kept nothing
    /// is cleared, so the clip is not lost, and false comes back.
    bool endSession();
    /// Ends the session without keeping anything.
    void discardSession();
    /// Scores the written answer of the current sentence on the scoring worker.
    void scoreCurrentAttempt();
    /// Turns the learner's own rating into the score of a sentence not yet scored.
    void applySelfRating();
    /// Records the scored sentence (or skips it) and clears the answer state.
    void advance();

  signals:
    /// Any observed value changed.
    void changed();

  private:
    void readPreferences();
    void clearAnswerState();
    void dropPendingScore();

    Services services_;
    PracticePreferences& preferences_;
    BackgroundTasks loads_;
    BackgroundTasks scores_;
    QMetaObject::Connection preferencesConnection_;

    practice::PracticePool pool_;
    std::vector<data::Topic> topics_;
    std::optional<data::Sign> illustration_;
    std::optional<std::string> topic_;
    std::optional<std::string> loadedTopic_;
    std::shared_ptr<data::DictionaryStore> dictionary_;
    std::optional<practice::ScorerSelection> selection_;

    std::optional<practice::PracticeSession> session_;
    std::string attempt_;
    std::optional<practice::InterpretationScore> result_;
    bool isScoring_ = false;
    std::optional<std::string> scoringError_;
    std::optional<int> selfRating_;
    bool isRevealed_ = false;
    // Counts the answers: a score comes back for the answer it was asked for, or not at all.
    std::uint64_t answerSerial_ = 0;

    std::unique_ptr<media::RecordingScratch> scratch_;
    std::vector<SessionRecording> recordings_;
    std::optional<QString> keepFailure_;
    std::shared_ptr<media::SignRecording> recorder_;
    std::optional<media::SignRecordingAuthorisation> cameraAuthorisation_;
    bool savedRecordingsExist_ = false;

    int storedSessionLength_ = 10;
    std::optional<practice::PracticeItem::Length> storedLength_;
    practice::PracticeDirection storedDirection_ = practice::PracticeDirection::nzslToEnglish;
    bool storedKeepsRecordings_ = false;
};

}  // namespace korvala::ui
