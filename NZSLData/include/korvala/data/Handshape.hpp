#pragma once
// A dotted handshape code ("1.10.1") with the number of signs made with it.
#include <cstdint>
#include <string>

#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct Handshape {
    std::string code;  ///< the handshape's identity
    std::int64_t signCount = 0;

    /// Reads the columns code and sign_count.
    static Handshape fromRow(const platform::sql::Row& row);

    /// The characters of `code` before its first "."; the whole code when it has none.
    std::string group() const;
    /// `group()` followed by ".": the filter value selecting every handshape of the group.
    std::string groupFilter() const { return group() + "."; }

    const std::string& id() const noexcept { return code; }
    friend bool operator==(const Handshape&, const Handshape&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::Handshape> {
    std::size_t operator()(const korvala::data::Handshape& h) const {
        return korvala::data::detail::hashAll(h.code, h.signCount);
    }
};
