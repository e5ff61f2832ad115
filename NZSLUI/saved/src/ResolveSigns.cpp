/*
 * Looks up the summaries for a set of sign ids on a worker and tells for each sign whether it is
 * resolved, missing or pending. New ids and a change of dictionary both lead to start(), which
 * cancels the lookup under way and runs another. Until that one answers, the earlier results stay
 * readable.
 */
#include "korvala/ui/saved/ResolveSigns.hpp"

#include <optional>

namespace korvala::ui {

ResolveSigns::ResolveSigns(DictionaryHandle& dictionary, Executor& mainThread, Worker& worker,
                           Lookup lookup, QObject* parent)
    : QObject(parent),
      dictionary_(dictionary),
      tasks_(mainThread, worker),
      lookup_(std::move(lookup)) {
    if (!lookup_)
        lookup_ = [](data::DictionaryStore& store, const std::vector<std::int64_t>& ids) {
            return store.summaries(ids);
        };
    // Another store (an installed release, or none) changes the key: resolve again.
    connect(&dictionary_, &DictionaryHandle::changed, this, [this] { start(); });
}

void ResolveSigns::setIds(std::vector<std::int64_t> ids) {
    if (ids == ids_)
        return;
    ids_ = std::move(ids);
    start();
}

// If 3 and 4 were asked for and only 3 came back, 3 is resolved and 4 is missing, while a 5 added
// since is pending. A failed lookup marks nothing as answered.
ResolveSigns::RowState ResolveSigns::state(std::int64_t signID) const {
    if (resolved_.contains(signID))
        return RowState::resolved;
    return answered_.contains(signID) ? RowState::missing : RowState::pending;
}

const data::SignSummary* ResolveSigns::summary(std::int64_t signID) const {
    auto found = resolved_.find(signID);
    return found == resolved_.end() ? nullptr : &found->second;
}

void ResolveSigns::start() {
    tasks_.cancel(kKey);
    auto store = dictionary_.current();
    if (!store)
        return;  // the map stays as it is until a dictionary is there
    if (ids_.empty()) {
        // Listeners are told only if there was something to clear.
        const bool had = !resolved_.empty() || !answered_.empty() || failed_;
        resolved_.clear();
        answered_.clear();
        failed_ = false;
        if (had)
            emit changed();
        return;
    }
    // The worker gets its own copy of the ids, and the same copy marks what was answered, whatever
    // ids_ holds by then.
    auto ids = ids_;
    tasks_.run(
        kKey,
        [store, ids, lookup = lookup_]() -> std::optional<Summaries> {
            try {
                return lookup(*store, ids);
            } catch (...) {
                return std::nullopt;  // a failed query keeps the map it had
            }
        },
        [this, ids](std::optional<Summaries> result) {
            if (!result) {
                failed_ = true;
                emit changed();
                return;
            }
            failed_ = false;
            resolved_ = std::move(*result);
            // Every id asked for counts as answered, not just those found; the difference is what
            // makes a sign missing.
            answered_ = std::unordered_set<std::int64_t>(ids.begin(), ids.end());
            emit changed();
        });
}

}  // namespace korvala::ui
