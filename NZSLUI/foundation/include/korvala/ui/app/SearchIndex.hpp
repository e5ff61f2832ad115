#pragma once
// The system-wide search index the dictionary's signs are offered to. On this desktop it is an
// SQLite full-text file in the user's data folder, which a desktop search provider may read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::ui {

struct SearchableItem {
    std::string uniqueIdentifier;
    std::string domainIdentifier;
    std::string contentType = "public.content";
    std::string title;
    std::string contentDescription;
    std::vector<std::string> keywords;
    std::optional<std::vector<std::uint8_t>> thumbnailData;  ///< PNG

    friend bool operator==(const SearchableItem&, const SearchableItem&) = default;
};

class SearchIndex {
  public:
    virtual ~SearchIndex() = default;
    /// Adds the items, replacing any earlier item with the same domain and identifier.
    virtual void indexItems(const std::vector<SearchableItem>& items) = 0;
    /// Removes every item of the domain.
    virtual void deleteDomain(const std::string& domain) = 0;
    /// Removes the named items of the domain.
    virtual void deleteItems(const std::string& domain,
                             const std::vector<std::string>& identifiers) = 0;
    /// The identifiers of every item of the domain.
    virtual std::vector<std::string> identifiers(const std::string& domain) = 0;
};

class SqliteSearchIndex final : public SearchIndex {
  public:
    /// Opens (creating when missing) the index file.
    explicit SqliteSearchIndex(const std::filesystem::path& file);
    /// `$XDG_DATA_HOME/korvala/search-index.db` (`~/.local/share/...` when unset).
    static std::filesystem::path defaultFile();

    void indexItems(const std::vector<SearchableItem>& items) override;
    void deleteDomain(const std::string& domain) override;
    void deleteItems(const std::string& domain,
                     const std::vector<std::string>& identifiers) override;
    std::vector<std::string> identifiers(const std::string& domain) override;

    /// One stored item, or nothing.
    std::optional<SearchableItem> item(const std::string& domain, const std::string& identifier);
    /// Identifiers of the domain's items whose texts match every word of `text` (as prefixes).
    std::vector<std::string> search(const std::string& domain, const std::string& text);

  private:
    std::shared_ptr<platform::sql::Database> db_;
};

}  // namespace korvala::ui
