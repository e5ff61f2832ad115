/*
 * Runs dictionary searches away from the caller and holds the latest result for observers. A call
 * to update cancels the previous search, then either empties the model or begins a search, after a
 * pause if the user is typing. The work fills one Outcome without touching the model, and publish
 * compares that Outcome with the fields, stores it and emits the signals. A shared atomic flag per
 * search ties the steps together: once it is set, that search's result is dropped.
 */
#include "korvala/ui/search/SearchModel.hpp"

#include <QString>
#include <exception>
#include <unordered_set>
#include <utility>

namespace korvala::ui {

namespace {

// Goes through QString because its trimming knows Unicode white space. A term of blanks comes back
// empty and so counts as no term.
std::string trimmedTerm(const std::string& term) {
    return QString::fromStdString(term).trimmed().toStdString();
}

}  // namespace

/// Everything one search found, computed on the worker and published in one go.
struct SearchModel::Outcome {
    // A cancelled outcome is thrown away whole, so the other fields may be half filled when this
    // is set.
    bool cancelled = false;
    // When set, publish reads nothing but this message, and the rows of the previous search stay
    // in place.
    std::optional<std::string> failure;
    std::string term;
    std::vector<data::SignSummary> signs;
    LocationCounts locationCounts;
    // Set when the corrected spelling gave rows, not merely when a correction was offered.
    std::optional<std::string> suggestion;
    std::vector<data::SignExample> sentences;
    Glosses glosses;
};

SearchModel::SearchModel(std::shared_ptr<SignSearching> searcher,
                         std::chrono::milliseconds debounce, EmptyTerm emptyTerm,
                         Executor& mainThread, Worker& dictionaryWorker, QObject* parent)
    : QObject(parent),
      searcher_(std::move(searcher)),
      debounce_(debounce),
      emptyTerm_(emptyTerm),
      pause_(mainThread),
      tasks_(mainThread, dictionaryWorker) {
    // A model that shows nothing for an empty term has nothing to load yet, so it starts idle.
    if (emptyTerm_ == EmptyTerm::idle)
        phase_ = Phase::idle();
}

SearchModel::~SearchModel() {
    cancelCurrent();
}

// Safe to call with no search under way. The three steps cover the stages a search can be in:
// waiting for the pause to end, handed to the task runner, or already running, where the flag is
// what the work itself looks at. Resetting the pointer afterwards does not disturb running work,
// which holds its own share of the flag.
void SearchModel::cancelCurrent() {
    pause_.stop();
    tasks_.cancel("search");
    if (cancelled_)
        cancelled_->store(true);
    cancelled_.reset();
    searching_ = false;
}

void SearchModel::update(const std::string& term, const data::SearchFilters& filters, bool typing) {
    cancelCurrent();
    const std::string trimmed = trimmedTerm(term);
    // With the other EmptyTerm setting an empty term goes on to start, which browses the
    // dictionary instead of searching.
    if (trimmed.empty() && emptyTerm_ == EmptyTerm::idle) {
        setPhase(Phase::idle());
        setSigns({});
        setSentences({}, {});
        setLocationCounts({});
        emit settled();
        return;
    }
    // Loading replaces idle but not the other phases, so a new search over existing results leaves
    // them and their phase in place until publish.
    if (phase_.kind == Phase::Kind::idle)
        setPhase(Phase::loading());
    // The query runs without the location, while the full filters travel beside it and are applied
    // to the rows later. Otherwise the counts would cover the chosen location alone.
    data::SearchFilters queryFilters = filters;
    queryFilters.locationCode.reset();
    searching_ = true;
    // Clearing the field gives an empty term and starts at once even while typing, as no further
    // letters need waiting for.
    if (typing && !trimmed.empty()) {
        pause_.start(debounce_, [this, trimmed, queryFilters, filters] {
            start(trimmed, queryFilters, filters);
        });
    } else {
        start(trimmed, queryFilters, filters);
    }
}

// Builds a job that captures the searcher, the flag, the term and both filter sets by value, and
// not the model. Work that is still running when the model is destroyed therefore reads nothing
// that has gone. The model is touched in the completion alone.
void SearchModel::start(const std::string& term, data::SearchFilters queryFilters,
                        data::SearchFilters requested) {
    // Each search gets a new flag, so cancelling an old one cannot stop its successor.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancelled_ = cancelled;
    auto searcher = searcher_;
    auto work = [searcher, cancelled, term, queryFilters = std::move(queryFilters),
                 requested = std::move(requested)]() -> Outcome {
        Outcome outcome;
        outcome.term = term;
        std::vector<data::SignSummary> results;
        try {
            // For example, if "hous" finds nothing and the correction is "house", a second query
            // runs with "house". If that has rows they become the results and "house" is kept as
            // the suggestion; if not, the results stay empty and no suggestion is reported.
            if (!term.empty()) {
                const auto query = [&](const std::string& text) {
                    return searcher->search(
                        data::SearchQuery{text, queryFilters, true, searchLimit});
                };
                results = query(term);
                if (results.empty()) {
                    // The correction follows an empty first result without a check between.
                    if (auto suggestion = searcher->spellingCorrection(term)) {
                        auto corrected = query(*suggestion);
                        if (!corrected.empty()) {
                            results = std::move(corrected);
                            outcome.suggestion = std::move(suggestion);
                        }
                    }
                }
            } else {
                results = searcher->browse(queryFilters, browseLimit);
            }
        } catch (const std::exception& e) {
            // The flag is read here too, so that an error from a search already given up is not
            // shown as a failure.
            outcome.cancelled = cancelled->load();
            outcome.failure = e.what();
            return outcome;
        }
        if (cancelled->load()) {
            outcome.cancelled = true;
            return outcome;
        }
        // One query gives both the rows and the counts: the location filter is applied here,
        // so that the counts describe the results under the other filters.
        for (const auto& sign : results)
            if (sign.locationCode)
                ++outcome.locationCounts[*sign.locationCode];
        // The counts above are taken first because this loop moves rows out of results. With rows
        // at A, A, B and one without a location, a request for A keeps two signs while the counts
        // still say A 2 and B 1.
        if (requested.locationCode) {
            for (auto& sign : results)
                if (sign.locationCode == requested.locationCode)
                    outcome.signs.push_back(std::move(sign));
        } else {
            outcome.signs = std::move(results);
        }
        // Sentences are looked up when no filter at all is set, and with the term as typed, even
        // if the signs came from a corrected spelling.
        if (!term.empty() && requested.isEmpty()) {
            try {
                outcome.sentences = searcher->searchExamples(term, sentenceLimit);
            } catch (const std::exception&) {
                // Sentences are an extra: if they fail, the signs already found are still
                // published.
                outcome.sentences.clear();
            }
            // Several sentences can belong to one sign. Examples with sign IDs 7, 3, 7 give the
            // list 7, 3, so each gloss is asked for once and in order of first appearance.
            std::vector<std::int64_t> ids;
            std::unordered_set<std::int64_t> seen;
            for (const auto& example : outcome.sentences)
                if (seen.insert(example.signID).second)
                    ids.push_back(example.signID);
            try {
                for (auto& [id, summary] : searcher->summaries(ids))
                    outcome.glosses.emplace(id, std::move(summary.gloss));
            } catch (const std::exception&) {
                // Without glosses the sentences can still be shown, so this failure is not passed
                // on either.
                outcome.glosses.clear();
            }
            if (cancelled->load())
                outcome.cancelled = true;
        }
        return outcome;
    };
    tasks_.run("search", std::move(work), [this, cancelled](Outcome outcome) {
        // The flag is read again because a new update may have cancelled this search after the
        // work finished and before its result was delivered.
        if (cancelled->load() || outcome.cancelled)
            return;
        publish(std::move(outcome));
    });
}

void SearchModel::publish(Outcome outcome) {
    searching_ = false;
    if (outcome.failure) {
        setPhase(Phase::failed(*outcome.failure));
        emit settled();
        return;
    }
    // Counted after the location filter, so a search whose rows all lie elsewhere is reported as
    // having no matches, even with a suggestion.
    const bool found = !outcome.signs.empty() || !outcome.sentences.empty();
    Phase phase = !found               ? Phase::noMatches(outcome.term)
                  : outcome.suggestion ? Phase::corrected(*outcome.suggestion)
                                       : Phase::ready();
    // Every field is set before any observer hears of it, so that none sees a mix of the old
    // search and the new one.
    const bool phaseChanges = phase != phase_;
    // The comparisons must come before the moves below, which leave the outcome's fields
    // unspecified.
    const bool signsChange = outcome.signs != signs_;
    const bool countsChange = outcome.locationCounts != locationCounts_;
    const bool sentencesChange = outcome.sentences != sentences_;
    const bool glossesChange = outcome.glosses != sentenceGlosses_;
    phase_ = std::move(phase);
    if (signsChange)
        signs_ = std::move(outcome.signs);
    if (countsChange)
        locationCounts_ = std::move(outcome.locationCounts);
    if (sentencesChange)
        sentences_ = std::move(outcome.sentences);
    if (glossesChange)
        sentenceGlosses_ = std::move(outcome.glosses);
    // Goes up for each successful publish, even if the rows are equal to the old ones, so an
    // observer can tell that a new search has arrived. A failure does not raise it.
    ++generation_;
    if (countsChange)
        emit locationCountsChanged();
    if (signsChange)
        emit signsChanged();
    if (sentencesChange)
        emit sentencesChanged();
    if (glossesChange)
        emit sentenceGlossesChanged();
    if (phaseChanges)
        emit phaseChanged();
    emit generationChanged();
    emit settled();
}

// This and the setters below keep quiet when the value is unchanged. They store and announce one
// field at a time, which update uses to clear the model; publish writes the fields itself.
void SearchModel::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void SearchModel::setSigns(std::vector<data::SignSummary> signs) {
    if (signs == signs_)
        return;
    signs_ = std::move(signs);
    emit signsChanged();
}

void SearchModel::setLocationCounts(LocationCounts counts) {
    if (counts == locationCounts_)
        return;
    locationCounts_ = std::move(counts);
    emit locationCountsChanged();
}

// The two parts are compared separately, so a change in one does not announce the other.
void SearchModel::setSentences(std::vector<data::SignExample> sentences, Glosses glosses) {
    if (sentences != sentences_) {
        sentences_ = std::move(sentences);
        emit sentencesChanged();
    }
    if (glosses != sentenceGlosses_) {
        sentenceGlosses_ = std::move(glosses);
        emit sentenceGlossesChanged();
    }
}

}  // namespace korvala::ui
