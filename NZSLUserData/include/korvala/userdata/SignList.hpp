#pragma once
#include <string>
#include <vector>

#include "korvala/platform/Uuid.hpp"

#include "korvala/userdata/RecordType.hpp"
#include "korvala/userdata/SignListEntry.hpp"

namespace korvala::userdata {

using platform::Uuid;

/// A list the learner made, with its entries as they were read (in no particular order).
struct SignList {
    PersistentIdentifier id = PersistentIdentifier::temporary(RecordType::signList);
    Uuid uuid = Uuid::random();
    std::string name;
    Instant dateCreated = currentInstant();
    std::vector<SignListEntry> entries;

    SignList() = default;
    SignList(std::string name, Instant dateCreated, Uuid uuid)
        : uuid(uuid), name(std::move(name)), dateCreated(dateCreated) {}

    /// The entries sorted by `order`, ascending; equal orders keep the order of `entries`.
    std::vector<SignListEntry> signs() const;

    friend bool operator==(const SignList& a, const SignList& b) { return a.id == b.id; }
};

}  // namespace korvala::userdata
