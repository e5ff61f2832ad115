#pragma once
// What the search and browse screens ask of the dictionary. The screens depend on these two
// interfaces only, so that a test can stand a small fake in for the store; `StoreDictionary`
// answers both from the open dictionary store. Every call blocks: the screens make them on the
// dictionary worker, never on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"

namespace korvala::ui {

/// The five queries of a search.
class SignSearching {
  public:
    virtual ~SignSearching() = default;
    virtual std::vector<data::SignSummary> search(const data::SearchQuery& query) = 0;
    virtual std::vector<data::SignSummary> browse(const data::SearchFilters& filters,
                                                  std::int64_t limit) = 0;
    virtual std::vector<data::SignExample> searchExamples(const std::string& term,
                                                          std::int64_t limit) = 0;
    virtual std::unordered_map<std::int64_t, data::SignSummary> summaries(
        const std::vector<std::int64_t>& ids) = 0;
    virtual std::optional<std::string> spellingCorrection(const std::string& text) = 0;
};

/// The reads of the browse screens, beside the searches.
class DictionaryBrowsing : public SignSearching {
  public:
    virtual std::vector<data::Handshape> handshapes() = 0;
    virtual std::vector<data::SignLocation> locations() = 0;
    virtual std::vector<data::Topic> topics() = 0;
    virtual std::int64_t signCount() = 0;
};

/// Both interfaces over one open dictionary store.
class StoreDictionary final : public DictionaryBrowsing {
  public:
    explicit StoreDictionary(std::shared_ptr<data::DictionaryStore> store)
        : store_(std::move(store)) {}

    std::vector<data::SignSummary> search(const data::SearchQuery& query) override {
        return store_->search(query);
    }
    std::vector<data::SignSummary> browse(const data::SearchFilters& filters,
                                          std::int64_t limit) override {
        return store_->browse(filters, limit);
    }
    std::vector<data::SignExample> searchExamples(const std::string& term,
                                                  std::int64_t limit) override {
        return store_->searchExamples(term, limit);
    }
    std::unordered_map<std::int64_t, data::SignSummary> summaries(
        const std::vector<std::int64_t>& ids) override {
        return store_->summaries(ids);
    }
    std::optional<std::string> spellingCorrection(const std::string& text) override {
        return store_->spellingCorrection(text);
    }
    std::vector<data::Handshape> handshapes() override { return store_->handshapes(); }
    std::vector<data::SignLocation> locations() override { return store_->locations(); }
    std::vector<data::Topic> topics() override { return store_->topics(); }
    std::int64_t signCount() override { return store_->signCount(); }

    const std::shared_ptr<data::DictionaryStore>& store() const noexcept { return store_; }

  private:
    std::shared_ptr<data::DictionaryStore> store_;
};

}  // namespace korvala::ui
