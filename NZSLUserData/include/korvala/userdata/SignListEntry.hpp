#pragma once
#include <cstdint>
#include <optional>

#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

/// One sign in one list.
struct SignListEntry {
    PersistentIdentifier id = PersistentIdentifier::temporary(RecordType::signListEntry);
    std::int64_t signID = 0;
    std::int64_t order = 0;
    /// The list that holds the entry; none for a new entry until it is set.
    std::optional<PersistentIdentifier> list;

    SignListEntry() = default;
    SignListEntry(std::int64_t signID, std::int64_t order) : signID(signID), order(order) {}

    friend bool operator==(const SignListEntry& a, const SignListEntry& b) { return a.id == b.id; }
};

}  // namespace korvala::userdata
