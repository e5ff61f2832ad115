#pragma once
// What every user-data record shares: its kind, its persistent identity and the instant type.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace korvala::userdata {

/// A point in time, kept to the millisecond so that quick successive changes still sort.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

/// The present moment on the system clock.
Instant currentInstant();

/// The five persisted record types, in schema order.
enum class RecordType { favouriteSign, signList, signListEntry, practiceResult, viewedSign };

/// The record type's name as the schema gives it ("FavouriteSign", ...).
std::string_view recordTypeName(RecordType type);

/// A record's persistent identity: its type and its row in the store. A record that was made
/// but never inserted has a temporary identity of its own (a negative row, unique within the
/// process), so two new records are two records even when their values agree. Records are
/// equal exactly when their identities are.
struct PersistentIdentifier {
    RecordType type = RecordType::favouriteSign;
    std::int64_t row = 0;

    /// A fresh identity for a record that is not stored yet; it names no stored row.
    static PersistentIdentifier temporary(RecordType type);

    bool isStored() const noexcept { return row > 0; }
    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
};

}  // namespace korvala::userdata

template <>
struct std::hash<korvala::userdata::PersistentIdentifier> {
    std::size_t operator()(const korvala::userdata::PersistentIdentifier& id) const noexcept {
        return std::hash<std::int64_t>{}(id.row) * 8 + static_cast<std::size_t>(id.type);
    }
};
