#pragma once
// A topic of the dictionary with the number of its signs.
#include <cstdint>
#include <string>

#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct Topic {
    std::string name;  ///< the topic's identity
    std::int64_t signCount = 0;

    /// Reads the columns name and sign_count.
    static Topic fromRow(const platform::sql::Row& row);

    const std::string& id() const noexcept { return name; }
    friend bool operator==(const Topic&, const Topic&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::Topic> {
    std::size_t operator()(const korvala::data::Topic& t) const {
        return korvala::data::detail::hashAll(t.name, t.signCount);
    }
};
