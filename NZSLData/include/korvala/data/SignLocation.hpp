#pragma once
// A place on or near the body where signs are made, with the number of signs made there.
#include <cstdint>
#include <string>

#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct SignLocation {
    std::string code;  ///< the two-character location code; the location's identity
    std::string name;
    std::int64_t signCount = 0;

    /// Reads the columns code, name and sign_count.
    static SignLocation fromRow(const platform::sql::Row& row);

    const std::string& id() const noexcept { return code; }
    friend bool operator==(const SignLocation&, const SignLocation&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::SignLocation> {
    std::size_t operator()(const korvala::data::SignLocation& l) const {
        return korvala::data::detail::hashAll(l.code, l.name, l.signCount);
    }
};
