/*
 * Shared helpers for the saved records: the clock, temporary identifiers, type names, list order
 * and lookup of an entity by name.
 */
#include <algorithm>
#include <atomic>

#include "korvala/userdata/RecordType.hpp"
#include "korvala/userdata/Schema.hpp"
#include "korvala/userdata/SignList.hpp"

namespace korvala::userdata {

Instant currentInstant() {
    // Cut to whole milliseconds, the unit the store's own date default uses.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

PersistentIdentifier PersistentIdentifier::temporary(RecordType type) {
    // fetch_sub returns the old value, so the identifiers run -1, -2 and so on, one sequence for
    // every record type. Relaxed order is enough because only uniqueness matters.
    static std::atomic<std::int64_t> next{0};
    return {type, next.fetch_sub(1, std::memory_order_relaxed) - 1};
}

std::string_view recordTypeName(RecordType type) {
    switch (type) {
        case RecordType::favouriteSign:
            return "FavouriteSign";
        case RecordType::signList:
            return "SignList";
        case RecordType::signListEntry:
            return "SignListEntry";
        case RecordType::practiceResult:
            return "PracticeResult";
        case RecordType::viewedSign:
            return "ViewedSign";
    }
    return "";
}

std::vector<SignListEntry> SignList::signs() const {
    // Sorts a copy, leaving entries as they are; entries with equal order keep their relative
    // places.
    std::vector<SignListEntry> sorted = entries;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const SignListEntry& a, const SignListEntry& b) { return a.order < b.order; });
    return sorted;
}

const EntityDescription* Schema::entity(const std::string& name) const {
    for (const auto& e : entities) {
        if (e.name == name)
            return &e;
    }
    // A found pointer leads into entities, so it must not outlive the schema.
    return nullptr;
}

}  // namespace korvala::userdata
