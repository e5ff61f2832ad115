#pragma once
// The four dictionary questions the daily features ask. Callers hand in a `DictionaryStore`;
// the interface lets the decisions be exercised with any answers, failures included.
#include <cstdint>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/SearchQuery.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignSummary.hpp"

namespace korvala::daily {

class DailyDictionary {
  public:
    virtual ~DailyDictionary() = default;
    virtual bool contains(std::int64_t signID) = 0;
    virtual bool isSafeForWork(std::int64_t signID) = 0;
    virtual std::vector<data::SignSummary> search(const data::SearchQuery& query) = 0;
    virtual std::vector<data::SignExample> examples(std::int64_t signID) = 0;
};

/// The questions put to a dictionary store (which runs them one at a time).
class StoreDictionary final : public DailyDictionary {
  public:
    explicit StoreDictionary(data::DictionaryStore& store) : store_(store) {}
    bool contains(std::int64_t signID) override { return store_.contains(signID); }
    bool isSafeForWork(std::int64_t signID) override { return store_.isSafeForWork(signID); }
    std::vector<data::SignSummary> search(const data::SearchQuery& query) override {
        return store_.search(query);
    }
    std::vector<data::SignExample> examples(std::int64_t signID) override {
        return store_.examples(signID);
    }

  private:
    data::DictionaryStore& store_;
};

}  // namespace korvala::daily
