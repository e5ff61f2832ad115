#include "korvala/ui/practice/DailyChallengeModel.hpp"

#include "korvala/daily/DailyFeed.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/platform/Text.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/InstallIdentifier.hpp"

namespace korvala::ui {

using practice::ScorerName;

namespace {

std::optional<daily::PlanStore> openGroupPlanStore() {
    try {
        return daily::PlanStore::shared(data::DatabaseLocation::appGroupIdentifier);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::chrono::sys_seconds systemNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

DailyChallengeModel::DailyChallengeModel(Services services, Executor& mainThread, Worker& worker,
                                         QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      tasks_(mainThread, worker),
      memory_(services_.defaults) {
    if (!services_.openPlanStore)
        services_.openPlanStore = openGroupPlanStore;
    if (!services_.now)
        services_.now = systemNow;
}

void DailyChallengeModel::setAttempt(std::string attempt) {
    assign(attempt_, std::move(attempt));
}

void DailyChallengeModel::setSelfRating(std::optional<int> rating) {
    assign(selfRating_, rating);
}

bool DailyChallengeModel::hasAttempt() const {
    return !platform::text::trimWhitespaceAndNewlines(attempt_).empty();
}

std::optional<int> DailyChallengeModel::effectiveScore() const {
    std::optional<int> base =
        machineScore_ ? std::optional<int>(machineScore_->score) : selfRating_;
    if (base && isHintShown_)
        return std::min(*base, 4);
    return base;
}

bool DailyChallengeModel::needsSelfRating() const {
    if (!selection_ || selection_->name() == ScorerName::selfAssessment)
        return true;
    return isRevealed_ && !isScoring_ && !machineScore_;
}

std::optional<daily::ChallengeShare> DailyChallengeModel::shareSummary() const {
    if (!challenge_ || state_.phase != State::Phase::done)
        return std::nullopt;
    std::optional<std::int64_t> score;
    if (state_.score)
        score = *state_.score;
    return daily::ChallengeShare{challenge_->day, score, isHintShown_};
}

practice::ScorerSelection DailyChallengeModel::chooseScorer(const Services& services) {
    auto provider = services.languageModels ? services.languageModels
                                            : practice::LanguageModelProvider::systemDefault();
    const auto availability =
        practice::ScorerSelection::onDeviceAvailability(*provider, services.environment);
    std::optional<practice::RemoteScorer> remote;
    std::optional<practice::HostedScorer> hosted;
    if (services.secrets) {
        remote.emplace(practice::APIKeyStore::standard(services.secrets), services.remoteModel,
                       services.http);
        hosted.emplace(services.scoringURL.empty() ? practice::HostedScorer::standardScoringURL()
                                                   : services.scoringURL,
                       practice::InstallIdentifier::standard(services.secrets), services.http);
    }
    return practice::ScorerSelection::choose(availability, remote, hosted,
                                             practice::SelfAssessmentScorer(), provider);
}

void DailyChallengeModel::load(std::shared_ptr<data::DictionaryStore> dictionary,
                               std::optional<userdata::PracticeResult> latestResult) {
    struct Loaded {
        std::optional<practice::ScorerSelection> selection;
        std::optional<daily::DailyChallenge> challenge;
        std::optional<practice::PracticeItem> item;
    };
    const bool chooses = !selection_;
    auto services = services_;
    tasks_.run(
        "load",
        [services, chooses, dictionary] {
            Loaded loaded;
            if (chooses)
                loaded.selection = chooseScorer(services);
            const auto planStore = services.openPlanStore();
            if (!planStore || !dictionary)
                return loaded;
            const daily::DailyChallengeService service(*planStore, services.challengeURL,
                                                       services.http);
            auto challenge = service.challenge(services.now());
            if (!challenge)
                return loaded;
            const auto example = service.example(*challenge, *dictionary);
            if (!example)
                return loaded;
            auto item = practice::PracticeItem::fromExample(*example);
            if (!item)
                return loaded;
            loaded.challenge = std::move(challenge);
            loaded.item = std::move(item);
            return loaded;
        },
        [this, latestResult = std::move(latestResult)](Loaded loaded) {
            if (loaded.selection) {
                selection_ = std::move(loaded.selection);
                emit changed();  // a new selection always notifies
            }
            if (!loaded.challenge || !loaded.item) {
                assign(state_, State{State::Phase::unavailable, {}, {}});
                return;
            }
            assign(challenge_, loaded.challenge);
            assign(item_, loaded.item);
            const std::string& day = challenge_->day;
            assign(isHintShown_, challenge_->hint.has_value() && memory_.usedHint(day));
            if (latestResult && latestResult->challengeDay == day) {
                const std::int64_t stars = latestResult->machineStars >= 1
                                               ? latestResult->machineStars
                                               : latestResult->selfStars;
                const auto entry = memory_.entry(day);
                assign(attempt_, entry ? entry->attempt : std::string());
                assign(state_, State::done(stars > 0 ? std::optional<int>(static_cast<int>(stars))
                                                     : std::nullopt,
                                           entry ? entry->comment : std::nullopt));
                return;
            }
            assign(state_, State{State::Phase::answering, {}, {}});
        });
}

void DailyChallengeModel::check() {
    if (isRevealed_ || !item_)
        return;
    if (!hasAttempt())
        return;  // a blank answer is never sent to a scorer
    assign(isRevealed_, true);
    if (!selection_ || selection_->name() == ScorerName::selfAssessment)
        return;  // the learner rates
    assign(isScoring_, true);
    std::shared_ptr<const practice::InterpretationScoring> scorer = selection_->scorer;
    if (const auto* hosted = dynamic_cast<const practice::HostedScorer*>(scorer.get());
        hosted && challenge_) {
        // Scored against the challenge's own day, not the day at the moment of sending: an
        // answer to yesterday's challenge sent after today's rollover is still yesterday's.
        const std::string day = challenge_->day;
        scorer = std::make_shared<practice::HostedScorer>(hosted->scoringURL(), hosted->install(),
                                                          hosted->session(), [day] { return day; });
    }
    const std::string answer = platform::text::trimWhitespaceAndNewlines(attempt_);
    const std::string reference = item_->reference;
    const ScorerName name = selection_->name();
    tasks_.run(
        "score",
        [scorer, answer, reference]() -> std::optional<practice::InterpretationScore> {
            try {
                return scorer->score(answer, reference);
            } catch (...) {
                return std::nullopt;  // no verdict: the learner rates
            }
        },
        [this, name](std::optional<practice::InterpretationScore> score) {
            assign(machineScore_, score);
            assign(machineScorer_, score ? std::optional<ScorerName>(name) : std::nullopt);
            assign(isScoring_, false);
        });
}

void DailyChallengeModel::showHint() {
    if (!challenge_ || !challenge_->hint || isRevealed_ || state_.phase != State::Phase::answering)
        return;
    assign(isHintShown_, true);
    memory_.defaults().set(ChallengeAttemptMemory::hintDayKey, challenge_->day);
}

std::optional<userdata::PracticeResult> DailyChallengeModel::makeResult() {
    // Only a revealed answer finishes the day: the result is what the learner saw scored.
    if (!challenge_ || !item_ || state_.phase != State::Phase::answering || !isRevealed_)
        return std::nullopt;
    const std::optional<int> score = effectiveScore();
    const std::optional<std::string> comment =
        machineScore_ ? machineScore_->comment : std::nullopt;
    assign(state_, State::done(score, comment));
    memory_.save({challenge_->day, platform::text::trimWhitespaceAndNewlines(attempt_), comment});
    const std::int64_t stars = score.value_or(0);
    return userdata::PracticeResult(
        item_->signID, challenge_->displayOrder, machineScore_ ? stars : 0,
        machineScore_ ? 0 : stars,
        machineScorer_ ? std::string(practice::rawValue(*machineScorer_)) : std::string(),
        userdata::currentInstant(), challenge_->day);
}

void DailyChallengeModel::retake() {
    if (state_.phase != State::Phase::done)
        return;
    memory_.defaults().remove(ChallengeAttemptMemory::attemptKey);
    memory_.defaults().remove(ChallengeAttemptMemory::hintDayKey);
    assign(attempt_, std::string());
    assign(isRevealed_, false);
    assign(isHintShown_, false);
    assign(isScoring_, false);
    assign(selfRating_, std::optional<int>());
    assign(machineScore_, std::nullopt);
    assign(machineScorer_, std::optional<ScorerName>());
    assign(state_, State{State::Phase::answering, {}, {}});
}

}  // namespace korvala::ui
