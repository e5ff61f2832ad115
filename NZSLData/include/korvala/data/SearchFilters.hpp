#pragma once
// Filters applied to search hits and browse lists; an absent field means no filter.
#include <optional>
#include <string>

#include "korvala/data/Hashing.hpp"

namespace korvala::data {

struct SearchFilters {
    std::optional<std::string> topic;         ///< a topic name
    std::optional<std::string> handshape;     ///< a code, or a group followed by "."
    std::optional<std::string> locationCode;  ///< a two-character location code
    std::optional<std::string> usage;         ///< one usage label, as a whole list item
    std::optional<std::string> wordClass;     ///< one word-class label, as a whole list item

    /// True exactly when all five fields are absent (an empty text still counts as a filter).
    bool isEmpty() const noexcept {
        return !topic && !handshape && !locationCode && !usage && !wordClass;
    }

    friend bool operator==(const SearchFilters&, const SearchFilters&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::SearchFilters> {
    std::size_t operator()(const korvala::data::SearchFilters& f) const {
        return korvala::data::detail::hashAll(f.topic, f.handshape, f.locationCode, f.usage,
                                              f.wordClass);
    }
};
