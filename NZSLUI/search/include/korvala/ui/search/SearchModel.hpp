#pragma once
// The state machine behind every list of search results. A view tells it the term and filters
// through `update`; the model waits out a short pause while the learner types, runs the
// queries on the dictionary worker and publishes the outcome on the main thread: a phase, the
// signs, the per-location counts for the location picker, and matching example sentences.
//
// At most one search is current. A new `update` supersedes the previous search, which then
// changes nothing at all: every result of a search is computed off to the side and published
// together, after the last check that the search is still current. Destroying the model drops
// its pending search. Main thread only.
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvala/data/SearchFilters.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignSummary.hpp"
#include "korvala/ui/search/SignSearching.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"

namespace korvala::ui {

class SearchModel : public QObject {
    Q_OBJECT
  public:
    /// Where the current search stands. `text` carries the suggestion (`corrected`), the
    /// trimmed term (`noMatches`) or the failure's description (`failed`).
    struct Phase {
        enum class Kind { corrected, noMatches, failed, idle, loading, ready };
        Kind kind = Kind::loading;
        std::string text;

        static Phase corrected(std::string suggestion) {
            return {Kind::corrected, std::move(suggestion)};
        }
        static Phase noMatches(std::string term) { return {Kind::noMatches, std::move(term)}; }
        static Phase failed(std::string description) {
            return {Kind::failed, std::move(description)};
        }
        static Phase idle() { return {Kind::idle, {}}; }
        static Phase loading() { return {Kind::loading, {}}; }
        static Phase ready() { return {Kind::ready, {}}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    /// What an empty term means: nothing (the search page) or every sign under the filters.
    enum class EmptyTerm { idle, browse };

    using LocationCounts = std::map<std::string, std::int64_t>;
    using Glosses = std::map<std::int64_t, std::string>;

    static constexpr std::int64_t searchLimit = 500;
    static constexpr std::int64_t browseLimit = 10000;
    static constexpr std::int64_t sentenceLimit = 20;
    /// The pause both screens wait after a keystroke.
    static constexpr std::chrono::milliseconds typingPause{150};

    SearchModel(std::shared_ptr<SignSearching> searcher, std::chrono::milliseconds debounce,
                EmptyTerm emptyTerm, Executor& mainThread, Worker& dictionaryWorker,
                QObject* parent = nullptr);
    ~SearchModel() override;

    /// Starts a search for the term as typed under `filters`; `typing` earns the pause. Returns
    /// at once. An empty term clears the model (`idle`) or browses (`browse`).
    void update(const std::string& term, const data::SearchFilters& filters, bool typing);

    const Phase& phase() const noexcept { return phase_; }
    const std::vector<data::SignSummary>& signs() const noexcept { return signs_; }
    /// Searches completed by this model.
    std::int64_t generation() const noexcept { return generation_; }
    const LocationCounts& locationCounts() const noexcept { return locationCounts_; }
    const std::vector<data::SignExample>& sentences() const noexcept { return sentences_; }
    const Glosses& sentenceGlosses() const noexcept { return sentenceGlosses_; }
    /// Whether a search waits out its pause or runs.
    bool isSearching() const noexcept { return searching_; }

  signals:
    void phaseChanged();
    void signsChanged();
    void generationChanged();
    void locationCountsChanged();
    void sentencesChanged();
    void sentenceGlossesChanged();
    /// After every publication of a completed search or a clearing, once all fields are set.
    void settled();

  private:
    struct Outcome;
    void cancelCurrent();
    void start(const std::string& term, data::SearchFilters queryFilters,
               data::SearchFilters requested);
    void publish(Outcome outcome);
    void setPhase(Phase phase);
    void setSigns(std::vector<data::SignSummary> signs);
    void setLocationCounts(LocationCounts counts);
    void setSentences(std::vector<data::SignExample> sentences, Glosses glosses);

    std::shared_ptr<SignSearching> searcher_;
    std::chrono::milliseconds debounce_;
    EmptyTerm emptyTerm_;
    Timer pause_;
    BackgroundTasks tasks_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    bool searching_ = false;

    Phase phase_ = Phase::loading();
    std::vector<data::SignSummary> signs_;
    std::int64_t generation_ = 0;
    LocationCounts locationCounts_;
    std::vector<data::SignExample> sentences_;
    Glosses sentenceGlosses_;
};

}  // namespace korvala::ui
