#pragma once
// The daily challenge page's model: loads today's challenge sentence, chooses the scorer once,
// reveals and scores the learner's written answer, applies the hint rule and builds the day's
// result for the screen to store; a finished day can be shared or taken again. It never works
// out a day itself: the challenge's own day names everything, the scoring included. Blocking
// work runs on a worker and is applied on the main thread. Main thread only.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvala/daily/ChallengeShare.hpp"
#include "korvala/daily/DailyChallenge.hpp"
#include "korvala/daily/DailyChallengeService.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/practice/PracticeItem.hpp"
#include "korvala/practice/ScorerSelection.hpp"
#include "korvala/ui/live/ChangeSignalling.hpp"
#include "korvala/ui/practice/ChallengeAttemptMemory.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/userdata/PracticeResult.hpp"

namespace korvala::ui {

class DailyChallengeModel : public QObject, private ChangeSignalling<DailyChallengeModel> {
    Q_OBJECT
    friend ChangeSignalling<DailyChallengeModel>;

  public:
    struct State {
        enum class Phase { loading, unavailable, answering, done };
        Phase phase = Phase::loading;
        /// `done`: the day's stars (none when there are none) and the machine's comment.
        std::optional<int> score;
        std::optional<std::string> comment;

        static State done(std::optional<int> score, std::optional<std::string> comment) {
            return {Phase::done, score, std::move(comment)};
        }
        friend bool operator==(const State&, const State&) = default;
    };

    /// What the model reads and talks to.
    struct Services {
        /// The application's own defaults (the attempt memory's store).
        std::shared_ptr<platform::Defaults> defaults;
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<platform::SecretStore> secrets;
        /// The daily files; none when the group container is unavailable. Defaults to the
        /// "Daily" folder of the application group.
        std::function<std::optional<daily::PlanStore>()> openPlanStore;
        std::string challengeURL = daily::DailyChallengeService::defaultChallengeURL();
        std::function<std::chrono::sys_seconds()> now;
        /// The remote scorer's model setting.
        std::string remoteModel{defaultRemoteModel};
        practice::EnvironmentReader environment = practice::processEnvironment();
        std::shared_ptr<practice::LanguageModelProvider> languageModels;
        std::string scoringURL;  ///< empty: the system's own scoring address
    };
    static constexpr std::string_view defaultRemoteModel = "claude-sonnet-5";

    DailyChallengeModel(Services services, Executor& mainThread, Worker& worker,
                        QObject* parent = nullptr);

    const State& state() const noexcept { return state_; }
    const std::optional<daily::DailyChallenge>& challenge() const noexcept { return challenge_; }
    const std::optional<practice::PracticeItem>& item() const noexcept { return item_; }
    const std::string& attempt() const noexcept { return attempt_; }
    void setAttempt(std::string attempt);
    bool isRevealed() const noexcept { return isRevealed_; }
    bool isHintShown() const noexcept { return isHintShown_; }
    bool isScoring() const noexcept { return isScoring_; }
    std::optional<int> selfRating() const noexcept { return selfRating_; }
    void setSelfRating(std::optional<int> rating);
    const std::optional<practice::InterpretationScore>& machineScore() const noexcept {
        return machineScore_;
    }
    std::optional<practice::ScorerName> machineScorer() const noexcept { return machineScorer_; }
    const std::optional<practice::ScorerSelection>& selection() const noexcept {
        return selection_;
    }
    const ChallengeAttemptMemory& memory() const noexcept { return memory_; }

    /// The answer has something left after trimming.
    bool hasAttempt() const;
    /// The machine's score, else the learner's rating; a taken hint caps it at 4.
    std::optional<int> effectiveScore() const;
    /// The learner has to rate the answer: no machine scorer, or scoring ended without a verdict.
    bool needsSelfRating() const;
    /// The shareable summary of a finished day.
    std::optional<daily::ChallengeShare> shareSummary() const;

    /// Chooses the scorer (once), then finds today's challenge and sentence and restores the
    /// hint and a finished day; ends in unavailable, answering or done. `latestResult` is the
    /// newest challenge result of any day.
    void load(std::shared_ptr<data::DictionaryStore> dictionary,
              std::optional<userdata::PracticeResult> latestResult);
    /// Reveals the reference and scores the answer; nothing without an answer or an item.
    void check();
    void showHint();
    /// Finishes a revealed day; the record for the caller to insert, or none.
    std::optional<userdata::PracticeResult> makeResult();
    void retake();

    /// The scorer the challenge uses, chosen as the services allow.
    static practice::ScorerSelection chooseScorer(const Services& services);

  signals:
    /// Any field changed.
    void changed();

  private:
    Services services_;
    BackgroundTasks tasks_;
    State state_;
    std::optional<daily::DailyChallenge> challenge_;
    std::optional<practice::PracticeItem> item_;
    std::string attempt_;
    bool isRevealed_ = false;
    bool isHintShown_ = false;
    bool isScoring_ = false;
    std::optional<int> selfRating_;
    std::optional<practice::InterpretationScore> machineScore_;
    std::optional<practice::ScorerName> machineScorer_;
    std::optional<practice::ScorerSelection> selection_;
    ChallengeAttemptMemory memory_;
};

}  // namespace korvala::ui
