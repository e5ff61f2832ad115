/*
 * Turns the values met in a journal into values the store can hold, or throws `JournalError`
 * saying which one did not fit. A table gives each entity its attributes and their kinds; a caller
 * looks the entity up there, then passes each value with its kind to `attributeIn`, which rests on
 * the same integer and identity checks as the stamps.
 */
#include "JournalChecks.hpp"

#include "korvala/platform/Uuid.hpp"

namespace korvala::userdata::detail {

using platform::sql::Value;

namespace {

// Dates outside years 1970 to 9999 are not dates of this system.
constexpr std::int64_t kMaxDateMs = 253402300799999LL;

const std::map<std::string, std::map<std::string, AttributeKind>>& entities() {
    using K = AttributeKind;
    static const std::map<std::string, std::map<std::string, AttributeKind>> table{
        {"FavouriteSign", {{"signID", K::integer}, {"dateAdded", K::date}}},
        {"SignList", {{"uuid", K::uuid}, {"name", K::text}, {"dateCreated", K::date}}},
        {"SignListEntry", {{"signID", K::integer}, {"order", K::integer}, {"list", K::reference}}},
        {"PracticeResult",
         {{"signID", K::integer},
          {"displayOrder", K::integer},
          {"machineStars", K::integer},
          {"selfStars", K::integer},
          {"scorer", K::text},
          {"date", K::date},
          {"challengeDay", K::text}}},
        {"ViewedSign", {{"signID", K::integer}, {"dateViewed", K::date}}},
    };
    return table;
}

}  // namespace

std::int64_t integerIn(const Scalar& v, const char* what) {
    if (!v.isInteger())
        throw JournalError(std::string(what) + " is not an integer");
    if (v.kind == Scalar::Kind::unsignedInteger) {
        // Accepted up to 9223372036854775807; anything larger would come out of the cast negative.
        if (v.unsignedInteger > static_cast<std::uint64_t>(INT64_MAX))
            throw JournalError(std::string(what) + " is out of range");
        return static_cast<std::int64_t>(v.unsignedInteger);
    }
    return v.integer;
}

std::string uuidIn(const Scalar& v, const char* what) {
    // Stays empty for a value that is no text as well as for a misspelt one, so both are refused
    // alike.
    std::optional<platform::Uuid> id;
    if (v.kind == Scalar::Kind::text)
        id = platform::Uuid::parse(v.text);
    if (!id)
        throw JournalError(std::string(what) + " is not an identity");
    return id->string();
}

Stamp stampIn(const RawStamp& v, std::int64_t nowMs) {
    if (!v.isArray || v.count != 2)
        throw JournalError("a change stamp is malformed");
    const std::int64_t time = integerIn(v.time, "a change time");
    // Zero is refused; a time exactly `kMaxClockLeadMs` ahead of `nowMs` still passes.
    if (time <= 0 || time > nowMs + kMaxClockLeadMs)
        throw JournalError("a change time is out of range");
    // A journal names few computers, each thousands of times: the last one is remembered.
    thread_local std::string lastText, lastIdentity;
    // A text is remembered only after `uuidIn` has accepted it, so a match needs no second check.
    // `lastText` starts empty, and the last test keeps an empty origin from matching it and
    // getting past the check.
    if (v.origin.kind == Scalar::Kind::text && v.origin.text == lastText && !lastText.empty())
        return {time, lastIdentity};
    std::string identity = uuidIn(v.origin, "a change's computer");
    lastText = v.origin.text;
    lastIdentity = identity;
    return {time, std::move(identity)};
}

Value attributeIn(Scalar& v, AttributeKind kind, const std::string& name) {
    switch (kind) {
        case AttributeKind::integer:
            return Value(static_cast<long long>(integerIn(v, name.c_str())));
        case AttributeKind::date: {
            const auto ms = integerIn(v, name.c_str());
            // Zero, the first moment of 1970, is a valid date here, though not a valid change
            // time.
            if (ms < 0 || ms > kMaxDateMs)
                throw JournalError(name + " is out of range");
            return Value(static_cast<long long>(ms));
        }
        case AttributeKind::text: {
            if (v.kind != Scalar::Kind::text)
                throw JournalError(name + " is not a text");
            if (v.text.size() > kMaxTextBytes)
                throw JournalError(name + " is too long");
            // The view is copied into a string of its own, so the value can outlive the journal's
            // text.
            return Value(std::string(v.text));
        }
        case AttributeKind::uuid:
            return Value(uuidIn(v, name.c_str()));
        case AttributeKind::reference:
            // Only a reference may be null; the other kinds refuse it.
            if (v.kind == Scalar::Kind::null)
                return Value();
            return Value(uuidIn(v, name.c_str()));
    }
    return Value();
}

bool isUuidText(std::string_view text) {
    return platform::Uuid::parse(text).has_value();
}

// The table is built once and kept until the program ends, so the pointer stays good; null means
// an unknown entity.
const std::map<std::string, AttributeKind>* journalAttributes(const std::string& entity) {
    auto it = entities().find(entity);
    return it == entities().end() ? nullptr : &it->second;
}

}  // namespace korvala::userdata::detail
