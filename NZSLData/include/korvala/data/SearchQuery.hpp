#pragma once
// What the learner searches for: a term, filters, prefix matching and a limit.
#include <cstdint>
#include <string>

#include "korvala/data/Hashing.hpp"
#include "korvala/data/SearchFilters.hpp"

namespace korvala::data {

struct SearchQuery {
    std::string term;  ///< as typed, before normalisation
    SearchFilters filters;
    bool matchesPrefixes = false;  ///< the term's last word also matches longer words
    std::int64_t limit = 0;        ///< the most hits to return

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::SearchQuery> {
    std::size_t operator()(const korvala::data::SearchQuery& q) const {
        return korvala::data::detail::hashAll(q.term, q.filters, q.matchesPrefixes, q.limit);
    }
};
