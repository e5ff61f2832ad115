/*
 * Holds a saved sign as a plain value with its own record identifier.
 */
#pragma once
#include <cstdint>

#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

/// A sign the learner saved.
struct FavouriteSign {
    PersistentIdentifier id = PersistentIdentifier::temporary(RecordType::favouriteSign);
    std::int64_t signID = 0;
    Instant dateAdded = currentInstant();

    FavouriteSign() = default;
    FavouriteSign(std::int64_t signID, Instant dateAdded) : signID(signID), dateAdded(dateAdded) {}

    // Compares identity only: two records of the same `signID` differ if their identifiers do.
    friend bool operator==(const FavouriteSign& a, const FavouriteSign& b) { return a.id == b.id; }
};

}  // namespace korvala::userdata
