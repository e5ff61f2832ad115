// The store's spelling correction: the index is built from the normalised glosses once per
// store, on the first request with a term, and kept for the store's life.
#include <memory>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/SpellingIndex.hpp"

namespace korvala::data {

namespace sql = platform::sql;

const SpellingCorrection& DictionaryStore::spellingIndex() {
    if (!cachedSpelling_) {
        std::vector<SpellingCorrection::Entry> entries;
        reader_->forEachRow(
            "SELECT gloss_normalized, minor_normalized, maori_normalized FROM words", {},
            [&](const sql::Row& row) {
                for (std::size_t column = 0; column < 3; ++column) {
                    const sql::Value& value = row[column];
                    std::optional<std::string> text = value.text();
                    if (!text) {
                        if (auto number = value.integer())
                            text = std::to_string(*number);
                    }
                    if (text && !text->empty()) {
                        entries.push_back(
                            {static_cast<std::int64_t>(column) + 1, std::move(*text)});
                    }
                }
                return true;
            });
        // Assigned only once built, so a failed read leaves the cache absent for the next call.
        cachedSpelling_ = std::make_shared<const SpellingCorrection>(entries);
    }
    return *cachedSpelling_;
}

std::optional<std::string> DictionaryStore::spellingCorrection(std::string_view text) {
    const std::string term = normalise(text);
    if (term.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    return spellingIndex().correction(term);
}

}  // namespace korvala::data
