#pragma once
// Offers every sign of the dictionary to the system-wide search, with its glosses and a small
// picture of its illustration, once per dictionary data version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/media/IllustrationStore.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/app/SearchIndex.hpp"

namespace korvala::ui {

class SpotlightIndexer {
  public:
    static constexpr const char* domainIdentifier = "nz.korvala.sign";
    static constexpr const char* versionKey = "SpotlightIndexedDataVersion";
    static constexpr std::size_t batchSize = 500;

    /// Indexes every sign when the dictionary's data version differs from the one last indexed
    /// completely, then records that version; returns how many items were indexed (0 when
    /// nothing was done). Items of signs no longer in the dictionary are removed. Errors of the
    /// dictionary and of the index are thrown, leaving the recorded version as it was.
    static std::int64_t indexIfNeeded(data::DictionaryStore& dictionary,
                                      const std::optional<media::IllustrationStore>& illustrations,
                                      platform::Defaults& defaults, SearchIndex& index);

    /// Removes every item of the sign domain; the recorded version is not touched.
    static void removeAll(SearchIndex& index);

    /// The identifier of an item read back as a sign id (strict decimal integer), or nothing.
    static std::optional<std::int64_t> signID(const std::string& spotlightIdentifier);

    /// The item of one sign (without its thumbnail).
    static SearchableItem item(const data::SignSummary& sign);
    /// The 180 x 180 greyscale PNG of an illustration fitted into 160 x 160 on white; nothing
    /// when it cannot be drawn or encoded.
    static std::optional<std::vector<std::uint8_t>> thumbnail(const platform::Image& illustration);
};

}  // namespace korvala::ui
