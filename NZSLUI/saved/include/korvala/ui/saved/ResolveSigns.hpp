#pragma once
// Turns the sign ids a saved-sign screen holds (favourites, history rows, list entries) into the
// dictionary's summaries with one query, off the main thread, and keeps them current as the ids
// or the dictionary change. Each id is in one of three states: waiting for its first answer,
// resolved, or missing (a successful answer lacked it). A failed query, an absent dictionary or
// the moment before the first answer never makes a row claim its sign is gone: the map keeps
// what it had and ids never answered stay pending. A run overtaken by a newer key is dropped.
// Main thread only.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

class ResolveSigns : public QObject {
    Q_OBJECT
  public:
    using Summaries = std::unordered_map<std::int64_t, data::SignSummary>;
    /// The query; the store's `summaries` unless a test gives another. May throw.
    using Lookup =
        std::function<Summaries(data::DictionaryStore&, const std::vector<std::int64_t>&)>;
    enum class RowState { pending, resolved, missing };

    /// `dictionary`, `mainThread` and `worker` must outlive the resolver.
    ResolveSigns(DictionaryHandle& dictionary, Executor& mainThread, Worker& worker,
                 Lookup lookup = {}, QObject* parent = nullptr);

    /// The ids in the screen's order (repeats allowed); a change starts a new run.
    void setIds(std::vector<std::int64_t> ids);
    const std::vector<std::int64_t>& ids() const noexcept { return ids_; }

    const Summaries& resolved() const noexcept { return resolved_; }
    RowState state(std::int64_t signID) const;
    /// The summary of a resolved id; null otherwise.
    const data::SignSummary* summary(std::int64_t signID) const;
    /// Whether a run has not yet answered.
    bool isRunning() const { return tasks_.isRunning(kKey); }
    /// Whether the latest finished run failed: the rows keep what they had, and the screen
    /// says that the signs could not be read.
    bool hasFailed() const noexcept { return failed_; }

  signals:
    /// The map or a row state changed.
    void changed();

  private:
    static inline const std::string kKey = "resolve";
    void start();

    DictionaryHandle& dictionary_;
    BackgroundTasks tasks_;
    Lookup lookup_;
    std::vector<std::int64_t> ids_;
    Summaries resolved_;
    std::unordered_set<std::int64_t> answered_;  // ids the last successful run asked about
    bool failed_ = false;
};

}  // namespace korvala::ui
