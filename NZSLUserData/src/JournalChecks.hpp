#pragma once
// What a journal's values must be: each value as the reader met it, and the checks that turn
// it into a value of the store or refuse the journal.
#include <cstdint>
#include <string>
#include <string_view>

#include "SyncJournal.hpp"

namespace korvala::userdata::detail {

// One value of a journal as the streaming reader met it; containers where a value was wanted
// are kept only as such. A text is a view into the text the reader holds while it checks.
struct Scalar {
    enum class Kind { null, boolean, integer, unsignedInteger, floating, text, structured };
    Scalar() = default;
    explicit Scalar(Kind k) : kind(k) {}

    Kind kind = Kind::null;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    std::string_view text;

    bool isInteger() const { return kind == Kind::integer || kind == Kind::unsignedInteger; }
};

// A change stamp as met: [time, computer], with how many elements it had.
struct RawStamp {
    bool isArray = false;
    int count = 0;
    Scalar time, origin;
};

/// `v` as a 64-bit integer; `what` names it in the refusal.
std::int64_t integerIn(const Scalar& v, const char* what);
/// `v` as an identity, in its one upper-case spelling, so that two spellings are one record.
std::string uuidIn(const Scalar& v, const char* what);
/// `v` as a stamp no further ahead of `nowMs` than clocks differ.
Stamp stampIn(const RawStamp& v, std::int64_t nowMs);
/// `v` as a value of an attribute of `kind` named `name`; texts are moved out of `v`.
platform::sql::Value attributeIn(Scalar& v, AttributeKind kind, const std::string& name);

}  // namespace korvala::userdata::detail
