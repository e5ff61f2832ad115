/*
 * Holds one viewed sign with the moment of viewing, as a plain value.
 */
#pragma once
#include <cstdint>

#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

/// One entry of the learner's history.
struct ViewedSign {
    PersistentIdentifier id = PersistentIdentifier::temporary(RecordType::viewedSign);
    std::int64_t signID = 0;
    Instant dateViewed = currentInstant();

    ViewedSign() = default;
    ViewedSign(std::int64_t signID, Instant dateViewed) : signID(signID), dateViewed(dateViewed) {}

    // Identity alone decides: rows with different ids differ even when sign and date agree.
    friend bool operator==(const ViewedSign& a, const ViewedSign& b) { return a.id == b.id; }
};

}  // namespace korvala::userdata
