#pragma once
// One example sentence of a sign, read from a row of the `examples` table.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvala/data/ExampleToken.hpp"
#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct SignExample {
    /// An example's identity: its sign and its display order.
    struct ID {
        std::int64_t signID = 0;
        std::int64_t displayOrder = 0;
        friend bool operator==(const ID&, const ID&) = default;
    };

    std::int64_t signID = 0;
    std::int64_t displayOrder = 0;
    std::string glossedSentence;  ///< as read, with its markup
    std::vector<ExampleToken> tokens;
    std::optional<std::string> translation;
    std::optional<std::string> videoURL;  ///< absolute URL text

    /// Reads word_id, display_order, sentence, translation and video; a reference to a sign
    /// that is not in `knownSignIDs` becomes plain text.
    static SignExample fromRow(const platform::sql::Row& row,
                               const std::unordered_set<std::int64_t>& knownSignIDs);

    ID id() const noexcept { return ID{signID, displayOrder}; }
    /// Every token's display text, joined by single blanks.
    std::string plainSentence() const;

    friend bool operator==(const SignExample&, const SignExample&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::SignExample::ID> {
    std::size_t operator()(const korvala::data::SignExample::ID& i) const {
        return korvala::data::detail::hashAll(i.signID, i.displayOrder);
    }
};

template <>
struct std::hash<korvala::data::SignExample> {
    std::size_t operator()(const korvala::data::SignExample& e) const {
        return korvala::data::detail::hashAll(e.signID, e.displayOrder, e.glossedSentence, e.tokens,
                                              e.translation, e.videoURL);
    }
};
