#pragma once
// The one object through which the system reads the dictionary database.
//
// A store holds one read-only connection to an installed "nzsl.db". Every operation locks the
// store's mutex for its whole run, so a store may be shared between threads and runs one
// operation at a time. A store never writes to the file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/data/Handshape.hpp"
#include "korvala/data/SearchFilters.hpp"
#include "korvala/data/SearchQuery.hpp"
#include "korvala/data/Sign.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignLocation.hpp"
#include "korvala/data/SignSummary.hpp"
#include "korvala/data/SignVideo.hpp"
#include "korvala/data/Topic.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

class SpellingCorrection;

class DictionaryStore {
  public:
    using SignIDSet = std::unordered_set<std::int64_t>;

    /// Installs `databaseToInstall` (the shipped copy) into the location when needed, then
    /// opens the installed file. Throws the installer's errors, the database layer's errors, or
    /// `DictionaryStoreError::unusableDatabase("no signs")`.
    static std::shared_ptr<DictionaryStore> installing(
        const std::filesystem::path& databaseToInstall, const DatabaseLocation& into);
    /// Opens the database already installed at the location. Throws
    /// `DictionaryStoreError::notInstalled` when there is no file, the database layer's errors,
    /// or `DictionaryStoreError::unusableDatabase("no signs")`.
    static std::shared_ptr<DictionaryStore> openingExistingAt(const DatabaseLocation& location);

    ~DictionaryStore();
    DictionaryStore(const DictionaryStore&) = delete;
    DictionaryStore& operator=(const DictionaryStore&) = delete;

    /// The sign with that id, or nothing.
    std::optional<Sign> sign(std::int64_t id);
    /// Every topic by name, with its number of signs (topics without signs count 0).
    std::vector<Topic> topics();
    /// Every non-blank handshape code, with its number of signs.
    std::vector<Handshape> handshapes();
    /// Every location code, with one name and its number of signs.
    std::vector<SignLocation> locations();
    /// A sign's example sentences, in display order (those without an order first).
    std::vector<SignExample> examples(std::int64_t signID);
    /// Examples with a sentence, a translation and a video; with a topic, only of its signs.
    std::vector<SignExample> practiceExamples(const std::optional<std::string>& inTopic);
    /// A sign's videos whose URL ends in ".mp4" or ".mov", by type and display order.
    std::vector<SignVideo> videos(std::int64_t signID);
    /// Summaries (precedence 0) of the given signs; ids with no sign are absent.
    std::unordered_map<std::int64_t, SignSummary> summaries(const std::vector<std::int64_t>& ids);
    bool contains(std::int64_t signID);
    /// The number of distinct sign ids.
    std::int64_t signCount();

    // --- search and browse ---
    /// Signs whose glosses match the term, best match kind first (precedence 1 exact English
    /// gloss … 6 full-text Māori gloss), each sign once, at most `limit` (negative: no limit).
    /// A term that is empty after `normalise` gives the empty list without a statement.
    std::vector<SignSummary> search(const SearchQuery& query);
    /// Example sentences whose translation holds the term (its last word as a prefix), most
    /// relevant first, at most `limit`.
    std::vector<SignExample> searchExamples(std::string_view term, std::int64_t limit);
    /// A corrected spelling of a term that finds nothing, built from the dictionary's glosses;
    /// nothing when there is nothing to suggest. The index is built once per store.
    std::optional<std::string> spellingCorrection(std::string_view text);
    /// Signs that pass the filters, by normalised gloss then variant, precedence 0.
    std::vector<SignSummary> browse(const SearchFilters& filters, std::int64_t limit);

  private:
    /// Runs a statement whose rows are sign summaries, under the store's lock.
    std::vector<SignSummary> summariesOf(
        const std::string& statement,
        std::vector<std::pair<std::string, platform::sql::Value>> args);
    /// The statement of that text, prepared on first use and kept for the store's life.
    platform::sql::Statement& prepared(const std::string& statement);
    /// The spelling index, built from the normalised glosses on first need and kept.
    const SpellingCorrection& spellingIndex();

  public:
    // --- end of search and browse ---

    /// Whether a sign exists, has no obscene usage and is not in the topic "Sex and sexuality".
    bool isSafeForWork(std::int64_t signID);
    /// Every sign id that passes the safe-for-work condition (not cached).
    SignIDSet safeForWorkSignIDs();

    /// The database's user version read on opening: the release date as yyyymmdd.
    std::int64_t dataVersion() const noexcept { return dataVersion_; }

    /// The normal form of a search term: trimmed, lowercased, the vowels ā ē é ī ō ū as a e e i o
    /// u.
    static std::string normalise(std::string_view term);

  private:
    DictionaryStore(std::shared_ptr<platform::sql::Database> reader, std::int64_t dataVersion,
                    bool rankedFullText);
    static std::shared_ptr<DictionaryStore> open(const std::filesystem::path& file);

    // Helpers below expect `mutex_` to be held by the calling operation.

    /// Every sign id of `words`, loaded with one statement on first need and kept. A failed
    /// load throws and leaves the cache absent.
    const SignIDSet& knownSignIDs();
    /// Reads the first column of each row as decimal text; texts that are not decimal
    /// integers are skipped.
    SignIDSet readSignIDs(std::string_view sql, const platform::sql::Arguments& args = {});

    /// Serialises the operations: one runs at a time. Recursive so that an operation may call
    /// another public operation of the same store.
    mutable std::recursive_mutex mutex_;
    /// The read-only connection to the database file; closed when the store is released.
    std::shared_ptr<platform::sql::Database> reader_;
    /// Every sign id; absent until first needed, then never refreshed.
    std::optional<SignIDSet> cachedSignIDs_;
    /// The spelling index; absent until the first spelling request, then never refreshed.
    std::shared_ptr<const SpellingCorrection> cachedSpelling_;
    std::int64_t dataVersion_ = 0;
    /// Whether the installer built the full-text table with its row ids in result order (a
    /// release may bring its own table, whose ids follow no such order).
    bool rankedFullText_ = false;
    /// Prepared statements by their text; released before the connection they belong to.
    std::unordered_map<std::string, platform::sql::Statement> statements_;
    /// A search's statements in the order it runs them (the exact kinds, the gloss, the other
    /// glosses), by the condition of the filters they carry; each points into `statements_`.
    struct RankedKind {
        platform::sql::Statement* statement = nullptr;
        bool isFullText = false;
    };
    std::unordered_map<std::string, std::vector<RankedKind>> rankedKinds_;
};

/// A sign id as it is bound at the database boundary: its decimal text.
std::string signIDText(std::int64_t id);
/// A decimal integer text (optional sign, ASCII digits, fits 64 bits) as a number, else nothing.
std::optional<std::int64_t> parseDecimalID(std::string_view text);

}  // namespace korvala::data
