#include "SyncJournal.hpp"

#include <nlohmann/json.hpp>

#include "korvala/platform/Json.hpp"
#include "korvala/platform/Uuid.hpp"

namespace korvala::userdata::detail {

using nlohmann::json;
using platform::sql::Value;

namespace {

constexpr std::size_t kMaxDepth = 16;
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

std::int64_t integerIn(const json& v, const char* what) {
    if (!v.is_number_integer())
        throw JournalError(std::string(what) + " is not an integer");
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw JournalError(std::string(what) + " is out of range");
    }
    return v.get<std::int64_t>();
}

// Identities are kept in their one upper-case spelling, so that two spellings are one record.
std::string uuidIn(const json& v, const char* what) {
    std::optional<platform::Uuid> id;
    if (v.is_string())
        id = platform::Uuid::parse(v.get_ref<const std::string&>());
    if (!id)
        throw JournalError(std::string(what) + " is not an identity");
    return id->string();
}

Stamp stampIn(const json& v, std::int64_t nowMs) {
    if (!v.is_array() || v.size() != 2)
        throw JournalError("a change stamp is malformed");
    const std::int64_t time = integerIn(v[0], "a change time");
    if (time <= 0 || time > nowMs + kMaxClockLeadMs)
        throw JournalError("a change time is out of range");
    // A journal names few computers, each thousands of times: the last one is remembered.
    thread_local std::string lastText, lastIdentity;
    if (v[1].is_string() && v[1].get_ref<const std::string&>() == lastText && !lastText.empty())
        return {time, lastIdentity};
    std::string identity = uuidIn(v[1], "a change's computer");
    lastText = v[1].get<std::string>();
    lastIdentity = identity;
    return {time, std::move(identity)};
}

Value attributeIn(const json& v, AttributeKind kind, const std::string& name) {
    switch (kind) {
        case AttributeKind::integer:
            return Value(static_cast<long long>(integerIn(v, name.c_str())));
        case AttributeKind::date: {
            const auto ms = integerIn(v, name.c_str());
            if (ms < 0 || ms > kMaxDateMs)
                throw JournalError(name + " is out of range");
            return Value(static_cast<long long>(ms));
        }
        case AttributeKind::text: {
            if (!v.is_string())
                throw JournalError(name + " is not a text");
            const auto& s = v.get_ref<const std::string&>();
            if (s.size() > kMaxTextBytes)
                throw JournalError(name + " is too long");
            return Value(s);
        }
        case AttributeKind::uuid:
            return Value(uuidIn(v, name.c_str()));
        case AttributeKind::reference:
            if (v.is_null())
                return Value();
            return Value(uuidIn(v, name.c_str()));
    }
    return Value();
}

}  // namespace

bool isUuidText(std::string_view text) {
    return platform::Uuid::parse(text).has_value();
}

const std::map<std::string, AttributeKind>* journalAttributes(const std::string& entity) {
    auto it = entities().find(entity);
    return it == entities().end() ? nullptr : &it->second;
}

namespace {

// Identities and computers are upper-case UUIDs: written as they are. Texts go through the JSON
// library's own escaping.
void appendText(std::string& out, const std::string& text) {
    out += json(text).dump();
}

// An identity as it is; anything that would need escaping goes the long way.
void appendIdentity(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) >= 0x80) {
            appendText(out, text);
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

void appendStamp(std::string& out, const Stamp& stamp) {
    out += '[';
    out += std::to_string(stamp.time);
    out += ',';
    appendIdentity(out, stamp.origin);
    out += ']';
}

}  // namespace

// Written by hand rather than through a document tree: a journal of thousands of records is
// written on every change, and the tree costs more than everything else the export does.
std::string writeJournal(const Journal& journal) {
    std::string out;
    out.reserve(256 + journal.records.size() * 320);
    out += "{\"computer\":";
    appendIdentity(out, journal.computer);
    out += ",\"format\":";
    out += std::to_string(kJournalFormat);
    out += ",\"records\":[";
    bool firstRecord = true;
    for (const auto& r : journal.records) {
        out += firstRecord ? "{" : ",{";
        firstRecord = false;
        out += "\"attributes\":{";
        bool firstAttribute = true;
        for (const auto& [name, change] : r.attributes) {
            if (!firstAttribute)
                out += ',';
            firstAttribute = false;
            appendText(out, name);
            out += ":[";
            if (auto i = change.value.integer())
                out += std::to_string(*i);
            else if (auto t = change.value.text())
                appendText(out, *t);
            else
                out += "null";
            out += ',';
            appendStamp(out, change.stamp);
            out += ']';
        }
        out += '}';
        if (r.deleted) {
            out += ",\"deleted\":";
            appendStamp(out, *r.deleted);
        }
        out += ",\"entity\":";
        appendText(out, r.entity);
        out += ",\"id\":";
        appendIdentity(out, r.gid);
        out += '}';
    }
    out += "],\"seen\":{";
    bool firstSeen = true;
    for (const auto& [computer, stamp] : journal.seen) {
        if (!firstSeen)
            out += ',';
        firstSeen = false;
        appendIdentity(out, computer);
        out += ':';
        out += std::to_string(stamp);
    }
    out += "},\"written\":";
    out += std::to_string(journal.written);
    if (!journal.writer.empty()) {
        out += ",\"writer\":";
        appendText(out, journal.writer);
    }
    out += "}\n";
    return out;
}

Journal readJournal(std::string_view text, const std::string& expectedComputer,
                    std::int64_t nowMs) {
    if (text.size() > kMaxJournalBytes)
        throw JournalError("too large");
    // Refuses nesting deeper than any journal has before the parser recurses into it.
    if (!platform::jsonNestsWithin(text, kMaxDepth))
        throw JournalError("nested too deeply");
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception&) {
        throw JournalError("not a whole journal");
    }
    if (!document.is_object())
        throw JournalError("not a journal");
    auto field = [&](const char* name) -> const json& {
        auto it = document.find(name);
        if (it == document.end())
            throw JournalError(std::string("no ") + name);
        return *it;
    };
    const json& format = field("format");
    if (!format.is_number_integer())
        throw JournalError("no format");
    if (format.get<std::int64_t>() != kJournalFormat) {
        throw JournalError("written in format " + format.dump() +
                           ", which this version cannot read");
    }
    Journal journal;
    journal.computer = uuidIn(field("computer"), "the computer");
    if (journal.computer != expectedComputer)
        throw JournalError("written under another computer's name");
    journal.written = integerIn(field("written"), "the time written");
    if (auto writer = document.find("writer"); writer != document.end()) {
        if (!writer->is_string() || writer->get_ref<const std::string&>().size() > 128)
            throw JournalError("malformed writer");
        journal.writer = writer->get<std::string>();
    }
    const json& seen = field("seen");
    if (!seen.is_object())
        throw JournalError("malformed seen map");
    for (const auto& [computer, stamp] : seen.items()) {
        if (!isUuidText(computer))
            throw JournalError("a seen computer is not an identity");
        journal.seen[computer] = integerIn(stamp, "a seen stamp");
    }
    const json& records = field("records");
    if (!records.is_array())
        throw JournalError("malformed records");
    std::map<std::string, std::string> entityOf;
    for (const auto& r : records) {
        if (!r.is_object())
            throw JournalError("a record is malformed");
        RecordChanges changes;
        auto entity = r.find("entity");
        if (entity == r.end() || !entity->is_string())
            throw JournalError("a record has no entity");
        changes.entity = entity->get<std::string>();
        const auto* kinds = journalAttributes(changes.entity);
        if (!kinds)
            throw JournalError("unknown entity " + changes.entity.substr(0, 64));
        auto id = r.find("id");
        if (id == r.end())
            throw JournalError("a record has no identity");
        changes.gid = uuidIn(*id, "a record's identity");
        if (!entityOf.emplace(changes.gid, changes.entity).second)
            throw JournalError("a record appears twice");
        auto attributes = r.find("attributes");
        if (attributes == r.end() || !attributes->is_object())
            throw JournalError("a record has no attributes");
        for (const auto& [name, change] : attributes->items()) {
            auto kind = kinds->find(name);
            if (kind == kinds->end())
                throw JournalError("unknown attribute " + name.substr(0, 64));
            if (!change.is_array() || change.size() != 2)
                throw JournalError(name + " is malformed");
            changes.attributes[name] = {attributeIn(change[0], kind->second, name),
                                        stampIn(change[1], nowMs)};
        }
        if (auto deleted = r.find("deleted"); deleted != r.end())
            changes.deleted = stampIn(*deleted, nowMs);
        if (changes.attributes.empty() && !changes.deleted)
            throw JournalError("a record is empty");
        journal.records.push_back(std::move(changes));
    }
    return journal;
}

}  // namespace korvala::userdata::detail
