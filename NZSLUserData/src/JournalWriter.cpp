#include <nlohmann/json.hpp>

#include "SyncJournal.hpp"

namespace korvala::userdata::detail {

namespace {

// Identities and computers are upper-case UUIDs: written as they are. Texts go through the JSON
// library's own escaping.
void appendText(std::string& out, const std::string& text) {
    // Plain printable ASCII (every name and most values) needs no escaping.
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            out += nlohmann::json(text).dump();
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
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

void appendAttributes(std::string& out, const std::map<std::string, AttributeChange>& attributes) {
    out += '{';
    bool first = true;
    for (const auto& [name, change] : attributes) {
        if (!first)
            out += ',';
        first = false;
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
}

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
        out += "\"attributes\":";
        if (r.attributes.empty() && !r.attributesText.empty())
            out += r.attributesText;
        else
            appendAttributes(out, r.attributes);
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

}  // namespace korvala::userdata::detail
