#pragma once
// The change journal one computer writes into the sync folder, and its strict reader.
//
// A journal is one JSON document: the format number, the writing computer's identity, what it
// has seen of every computer's changes, and its record changes compacted to the latest one per
// record and attribute: for every record its persistent identity, entity, each attribute's
// value with the modification stamp and the computer that made it, and its deletion if any.
// Later versions may add fields ("writer" was one); a reader passes over fields it does not know.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::userdata::detail {

inline constexpr int kJournalFormat = 1;
/// Larger journals are refused unread.
inline constexpr std::uintmax_t kMaxJournalBytes = 32u * 1024 * 1024;
/// The longest text an attribute may carry.
inline constexpr std::size_t kMaxTextBytes = 4096;
/// How far ahead of this computer's clock a stamp may lie (clocks of computers differ a little).
inline constexpr std::int64_t kMaxClockLeadMs = 7LL * 24 * 3600 * 1000;

/// Who changed something and when: ordered by stamp, then by computer, so every computer picks
/// the same winner.
struct Stamp {
    std::int64_t time = 0;
    std::string origin;
    friend auto operator<=>(const Stamp&, const Stamp&) = default;
};

struct AttributeChange {
    platform::sql::Value value;
    Stamp stamp;
};

struct RecordChanges {
    std::string entity;
    std::string gid;
    std::map<std::string, AttributeChange> attributes;
    std::optional<Stamp> deleted;
    /// The attributes already in their journal form (as the sync tables keep them), written
    /// as they are in place of `attributes`.
    std::string attributesText;
};

struct Journal {
    std::string computer;
    std::int64_t written = 0;
    /// Which machine wrote it under this computer's name (a salted hash), so that two machines
    /// that share a name find out; empty when the writer did not say.
    std::string writer;
    std::map<std::string, std::int64_t> seen;  ///< computer -> latest stamp merged from it
    std::vector<RecordChanges> records;
};

/// Why a journal was refused.
class JournalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class AttributeKind { integer, date, text, uuid, reference };

/// The attributes an entity's records may carry in a journal, or nothing for an unknown entity.
const std::map<std::string, AttributeKind>* journalAttributes(const std::string& entity);

std::string writeJournal(const Journal& journal);
/// Reads and checks a journal written by `expectedComputer`. Throws `JournalError` for text that
/// is not a whole journal of this format, or that holds anything out of range.
Journal readJournal(std::string_view text, const std::string& expectedComputer, std::int64_t nowMs);

bool isUuidText(std::string_view text);

/// A record's attributes in their journal form, `{"name":[value,[time,"computer"]],...}`: the
/// form the sync tables keep them in, so that a journal is written without reading them apart.
std::string attributesText(const std::map<std::string, AttributeChange>& attributes);
/// Appends `attributes` in that form to `out`, as a journal holds them.
void appendAttributes(std::string& out, const std::map<std::string, AttributeChange>& attributes);
/// Reads attributes in that form (values whole numbers, texts or null); throws `JournalError`
/// for anything else.
std::map<std::string, AttributeChange> readAttributesText(std::string_view text);

}  // namespace korvala::userdata::detail
