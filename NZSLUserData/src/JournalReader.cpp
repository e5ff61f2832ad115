/*
 * Reads a journal's text into a `Journal` in two stages. `JournalReader` takes the parser's events
 * and files each value in raw structs by where it stands, without judging it. `readJournal` then
 * checks those structs in a fixed order and builds the result from them. The first check that
 * fails throws `JournalError`, so a caller gets a whole journal or nothing.
 */
#include <algorithm>
#include <unordered_set>

#include "JournalChecks.hpp"
#include "StrictJson.hpp"
#include "SyncJournal.hpp"
#include "korvala/platform/Json.hpp"

namespace korvala::userdata::detail {

using platform::sql::Value;

namespace {

// The fields read here reach six levels (document, records, record, attributes, change, stamp);
// the rest is room for fields that are passed over.
constexpr std::size_t kMaxDepth = 16;

// A record as met, checked only once the whole journal is read (its format decides what a
// record may hold, and fields come in any order).
struct RawAttribute {
    std::string_view name;
    bool isArray = false;
    // Counts the elements beyond the second too, though they are not kept: the later check for
    // exactly two needs the true number.
    int count = 0;
    Scalar value;
    RawStamp stamp;
};

struct RawRecord {
    bool isObject = false;
    // Empty means the field was absent. A null in the text is a value of kind null, so a missing
    // id and a null id get different refusals.
    std::optional<Scalar> entity, id;
    bool hasAttributes = false, attributesAreObject = false;
    std::vector<RawAttribute> attributes;
    std::optional<RawStamp> deleted;
};

struct RawJournal {
    bool isObject = false;
    std::optional<Scalar> computer, format, written, writer;
    bool hasSeen = false, seenIsObject = false;
    std::vector<std::pair<std::string_view, Scalar>> seen;
    bool hasRecords = false, recordsAreArray = false;
    std::vector<RawRecord> records;
};

// Reads a journal in one pass without building its document tree: a journal of thousands of
// records is read on every change another computer makes, and the tree costs more than the
// merge. Fields it does not know are passed over, at any depth. What it keeps are views into
// the text read, which outlives it.
class JournalReader final {
  public:
    RawJournal journal;

    void null() { scalar({}); }
    void boolean(bool) { scalar(Scalar(Scalar::Kind::boolean)); }
    void integer(std::int64_t v) {
        Scalar s(Scalar::Kind::integer);
        s.integer = v;
        scalar(std::move(s));
    }
    void unsignedInteger(std::uint64_t v) {
        Scalar s(Scalar::Kind::unsignedInteger);
        s.unsignedInteger = v;
        scalar(std::move(s));
    }
    // The number is dropped: no field read here takes a fraction, so the kind is enough to refuse
    // it.
    void floating() { scalar(Scalar(Scalar::Kind::floating)); }
    void string(std::string_view v) {
        Scalar s(Scalar::Kind::text);
        s.text = v;
        scalar(std::move(s));
    }
    void startObject() { open(true); }
    void startArray() { open(false); }
    void endObject() { close(); }
    void endArray() { close(); }
    // A key comes only inside an object, whose level is already open, so `frames_` is not empty
    // here.
    void key(std::string_view k) { frames_.back().key = k; }

  private:
    enum class Frame { top, seen, records, record, attributes, change, stamp, deleted, skipped };
    // One open container: `key` is the field last named in it, `index` the number of values
    // already met in it.
    struct Level {
        Frame frame;
        std::string_view key;
        int index = 0;
    };
    // Outermost first. Each container that starts pushes one level, even one that is passed over,
    // so that its end pops the right one.
    std::vector<Level> frames_;

    // Used only at or below a `records` level once an element has been added there; before that
    // there is no last record.
    RawRecord& record() { return journal.records.back(); }

    // Where a value (scalar or container) in the current place goes: a scalar is stored, a
    // container opens the level that reads it (or one that passes over it).
    void place(Scalar* value, bool container, bool isObject) {
        if (frames_.empty()) {
            // The document itself: anything but an object is no journal.
            journal.isObject = container && isObject;
            if (container)
                frames_.push_back({isObject ? Frame::top : Frame::skipped, {}, 0});
            return;
        }
        Level& level = frames_.back();
        const bool wantsObject = container && isObject;
        const bool wantsArray = container && !isObject;
        // A container is passed over unless a case below names a level for it; a scalar opens
        // nothing.
        std::optional<Frame> next = container ? std::optional(Frame::skipped) : std::nullopt;
        // A repeated field replaces the earlier one. A container where a scalar belongs is kept as
        // `structured`, which the later checks refuse.
        auto keep = [&](std::optional<Scalar>& slot) {
            slot = value ? std::move(*value) : Scalar(Scalar::Kind::structured);
        };
        switch (level.frame) {
            case Frame::top:
                if (level.key == "computer")
                    keep(journal.computer);
                else if (level.key == "format")
                    keep(journal.format);
                else if (level.key == "written")
                    keep(journal.written);
                else if (level.key == "writer")
                    keep(journal.writer);
                else if (level.key == "seen") {
                    journal.hasSeen = true;
                    journal.seenIsObject = wantsObject;
                    // A second "seen" replaces the first whole instead of adding to it; "records"
                    // and "attributes" are cleared for the same reason.
                    journal.seen.clear();
                    if (wantsObject)
                        next = Frame::seen;
                } else if (level.key == "records") {
                    journal.hasRecords = true;
                    journal.recordsAreArray = wantsArray;
                    journal.records.clear();
                    if (wantsArray)
                        next = Frame::records;
                }
                break;
            case Frame::seen:
                journal.seen.emplace_back(
                    level.key, value ? std::move(*value) : Scalar(Scalar::Kind::structured));
                break;
            case Frame::records:
                // An element that is no object still gets its place, marked as such, so that
                // `readJournal` refuses the journal instead of missing it.
                journal.records.emplace_back();
                record().isObject = wantsObject;
                if (wantsObject)
                    next = Frame::record;
                break;
            case Frame::record:
                if (level.key == "entity") {
                    keep(record().entity);
                } else if (level.key == "id") {
                    keep(record().id);
                } else if (level.key == "attributes") {
                    record().hasAttributes = true;
                    record().attributesAreObject = wantsObject;
                    record().attributes.clear();
                    if (wantsObject)
                        next = Frame::attributes;
                } else if (level.key == "deleted") {
                    // A fresh stamp each time, so that a repeated "deleted" does not add to the
                    // earlier count. Even a null makes the stamp present, and it is then refused
                    // as malformed.
                    record().deleted.emplace();
                    record().deleted->isArray = wantsArray;
                    if (wantsArray)
                        next = Frame::deleted;
                }
                break;
            case Frame::attributes: {
                auto& a = record().attributes.emplace_back();
                a.name = level.key;
                a.isArray = wantsArray;
                if (wantsArray)
                    next = Frame::change;
                break;
            }
            case Frame::change: {
                auto& a = record().attributes.back();
                // For "signID": [42, [5000, "..."]] the 42 goes to `value`, the inner array opens
                // a `stamp` level that takes 5000 and the text, and `count` ends at 2.
                ++a.count;
                if (level.index == 0) {
                    a.value = value ? std::move(*value) : Scalar(Scalar::Kind::structured);
                } else if (level.index == 1) {
                    a.stamp.isArray = wantsArray;
                    if (wantsArray)
                        next = Frame::stamp;
                }
                break;
            }
            case Frame::stamp:
            case Frame::deleted: {
                // A change's stamp and a deletion have the same shape, time then computer, so one
                // piece of code fills both.
                RawStamp& stamp = level.frame == Frame::stamp ? record().attributes.back().stamp
                                                              : *record().deleted;
                ++stamp.count;
                Scalar s = value ? std::move(*value) : Scalar(Scalar::Kind::structured);
                if (level.index == 0)
                    stamp.time = std::move(s);
                else if (level.index == 1)
                    stamp.origin = std::move(s);
                break;
            }
            case Frame::skipped:
                break;
        }
        // Must come before the push: `level` refers into `frames_`, and a push may move the
        // vector's storage.
        ++level.index;
        if (next)
            frames_.push_back({*next, {}, 0});
    }

    void scalar(Scalar value) { place(&value, false, false); }
    void open(bool isObject) { place(nullptr, true, isObject); }
    void close() { frames_.pop_back(); }
};

}  // namespace

Journal readJournal(std::string_view text, const std::string& expectedComputer,
                    std::int64_t nowMs) {
    if (text.size() > kMaxJournalBytes)
        throw JournalError("too large");
    // Refuses nesting deeper than any journal has before the parser recurses into it.
    if (!platform::jsonNestsWithin(text, kMaxDepth))
        throw JournalError("nested too deeply");
    JournalReader reader;
    json::StrictJsonText json;
    // Events reach the reader before the parser has met the end of the text, so what was gathered
    // counts only once `read` succeeds.
    if (!json.read(text, reader))
        throw JournalError("not a whole journal");
    RawJournal& raw = reader.journal;
    if (!raw.isObject)
        throw JournalError("not a journal");
    // The format is judged before the other fields, so that a journal laid out differently is
    // refused for its format and not for some field.
    if (!raw.format)
        throw JournalError("no format");
    if (!raw.format->isInteger())
        throw JournalError("no format");
    // The kind says which member holds the number; the other one is still 0 and would give a false
    // mismatch.
    if (raw.format->kind == Scalar::Kind::unsignedInteger
            ? raw.format->unsignedInteger != static_cast<std::uint64_t>(kJournalFormat)
            : raw.format->integer != kJournalFormat) {
        const std::string shown = raw.format->kind == Scalar::Kind::unsignedInteger
                                      ? std::to_string(raw.format->unsignedInteger)
                                      : std::to_string(raw.format->integer);
        throw JournalError("written in format " + shown + ", which this version cannot read");
    }
    Journal journal;
    if (!raw.computer)
        throw JournalError("no computer");
    journal.computer = uuidIn(*raw.computer, "the computer");
    // `uuidIn` gives the upper-case spelling, so `expectedComputer` has to be in that spelling
    // too.
    if (journal.computer != expectedComputer)
        throw JournalError("written under another computer's name");
    if (!raw.written)
        throw JournalError("no written");
    journal.written = integerIn(*raw.written, "the time written");
    // The writer may be missing; when given it must be a text of at most 128 bytes.
    if (raw.writer) {
        if (raw.writer->kind != Scalar::Kind::text || raw.writer->text.size() > 128)
            throw JournalError("malformed writer");
        journal.writer = raw.writer->text;
    }
    if (!raw.hasSeen)
        throw JournalError("no seen");
    if (!raw.seenIsObject)
        throw JournalError("malformed seen map");
    // As a map: a computer named twice counts once, the later entry winning.
    std::map<std::string_view, Scalar> seen;
    for (auto& [computer, stamp] : raw.seen)
        seen[computer] = std::move(stamp);
    // Only the entries that won are checked: a bad stamp replaced by a later entry for the same
    // computer refuses nothing.
    for (const auto& [computer, stamp] : seen) {
        if (!isUuidText(computer))
            throw JournalError("a seen computer is not an identity");
        journal.seen[std::string(computer)] = integerIn(stamp, "a seen stamp");
    }
    if (!raw.hasRecords)
        throw JournalError("no records");
    if (!raw.recordsAreArray)
        throw JournalError("malformed records");
    std::unordered_set<std::string> gids;
    gids.reserve(raw.records.size());
    journal.records.reserve(raw.records.size());
    for (auto& r : raw.records) {
        if (!r.isObject)
            throw JournalError("a record is malformed");
        RecordChanges changes;
        if (!r.entity || r.entity->kind != Scalar::Kind::text)
            throw JournalError("a record has no entity");
        changes.entity = r.entity->text;
        const auto* kinds = journalAttributes(changes.entity);
        if (!kinds)
            throw JournalError("unknown entity " + changes.entity.substr(0, 64));
        if (!r.id)
            throw JournalError("a record has no identity");
        changes.gid = uuidIn(*r.id, "a record's identity");
        // Compared across entities and in the one spelling, so a list and a favourite may not
        // share an identity, nor may two records whose ids differ only in case.
        if (!gids.insert(changes.gid).second)
            throw JournalError("a record appears twice");
        if (!r.hasAttributes || !r.attributesAreObject)
            throw JournalError("a record has no attributes");
        // In name order, the later of two spellings of one name winning, as a map reads them.
        std::stable_sort(
            r.attributes.begin(), r.attributes.end(),
            [](const RawAttribute& a, const RawAttribute& b) { return a.name < b.name; });
        // Equal names now stand together, and the stable sort keeps them in the order met. Of
        // dateAdded, signID, signID, the first signID is passed over unchecked because the next
        // has its name, and the second is kept.
        for (std::size_t i = 0; i < r.attributes.size(); ++i) {
            auto& a = r.attributes[i];
            if (i + 1 < r.attributes.size() && r.attributes[i + 1].name == a.name)
                continue;
            std::string name(a.name);
            auto kind = kinds->find(name);
            if (kind == kinds->end())
                throw JournalError("unknown attribute " + name.substr(0, 64));
            if (!a.isArray || a.count != 2)
                throw JournalError(name + " is malformed");
            Value value = attributeIn(a.value, kind->second, name);
            Stamp stamp = stampIn(a.stamp, nowMs);
            // Names arrive in sorted order, so each belongs at the end and the hint spares a
            // search. `name` is moved from here, after its last use in a refusal.
            changes.attributes.emplace_hint(changes.attributes.end(), std::move(name),
                                            AttributeChange{std::move(value), std::move(stamp)});
        }
        if (r.deleted)
            changes.deleted = stampIn(*r.deleted, nowMs);
        // A deletion may stand alone or beside attributes; a record with neither says nothing and
        // refuses the journal.
        if (changes.attributes.empty() && !changes.deleted)
            throw JournalError("a record is empty");
        journal.records.push_back(std::move(changes));
    }
    return journal;
}

}  // namespace korvala::userdata::detail
