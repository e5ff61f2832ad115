#include "SyncJournal.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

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

// One value of a journal as the streaming reader met it; containers where a value was wanted
// are kept only as such.
struct Scalar {
    enum class Kind { null, boolean, integer, unsignedInteger, floating, text, structured };
    Scalar() = default;
    explicit Scalar(Kind k) : kind(k) {}

    Kind kind = Kind::null;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    std::string text;

    bool isInteger() const { return kind == Kind::integer || kind == Kind::unsignedInteger; }
};

std::int64_t integerIn(const Scalar& v, const char* what) {
    if (!v.isInteger())
        throw JournalError(std::string(what) + " is not an integer");
    if (v.kind == Scalar::Kind::unsignedInteger) {
        if (v.unsignedInteger > static_cast<std::uint64_t>(INT64_MAX))
            throw JournalError(std::string(what) + " is out of range");
        return static_cast<std::int64_t>(v.unsignedInteger);
    }
    return v.integer;
}

// Identities are kept in their one upper-case spelling, so that two spellings are one record.
std::string uuidIn(const Scalar& v, const char* what) {
    std::optional<platform::Uuid> id;
    if (v.kind == Scalar::Kind::text)
        id = platform::Uuid::parse(v.text);
    if (!id)
        throw JournalError(std::string(what) + " is not an identity");
    return id->string();
}

// A change stamp as met: [time, computer], with how many elements it had.
struct RawStamp {
    bool isArray = false;
    int count = 0;
    Scalar time, origin;
};

Stamp stampIn(const RawStamp& v, std::int64_t nowMs) {
    if (!v.isArray || v.count != 2)
        throw JournalError("a change stamp is malformed");
    const std::int64_t time = integerIn(v.time, "a change time");
    if (time <= 0 || time > nowMs + kMaxClockLeadMs)
        throw JournalError("a change time is out of range");
    // A journal names few computers, each thousands of times: the last one is remembered.
    thread_local std::string lastText, lastIdentity;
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
            if (ms < 0 || ms > kMaxDateMs)
                throw JournalError(name + " is out of range");
            return Value(static_cast<long long>(ms));
        }
        case AttributeKind::text: {
            if (v.kind != Scalar::Kind::text)
                throw JournalError(name + " is not a text");
            if (v.text.size() > kMaxTextBytes)
                throw JournalError(name + " is too long");
            return Value(std::move(v.text));
        }
        case AttributeKind::uuid:
            return Value(uuidIn(v, name.c_str()));
        case AttributeKind::reference:
            if (v.kind == Scalar::Kind::null)
                return Value();
            return Value(uuidIn(v, name.c_str()));
    }
    return Value();
}

// A record as met, checked only once the whole journal is read (its format decides what a
// record may hold, and fields come in any order).
struct RawAttribute {
    std::string name;
    bool isArray = false;
    int count = 0;
    Scalar value;
    RawStamp stamp;
};

struct RawRecord {
    bool isObject = false;
    std::optional<Scalar> entity, id;
    bool hasAttributes = false, attributesAreObject = false;
    std::vector<RawAttribute> attributes;
    std::optional<RawStamp> deleted;
};

struct RawJournal {
    bool isObject = false;
    std::optional<Scalar> computer, format, written, writer;
    bool hasSeen = false, seenIsObject = false;
    std::vector<std::pair<std::string, Scalar>> seen;
    bool hasRecords = false, recordsAreArray = false;
    std::vector<RawRecord> records;
};

// Reads a journal in one pass without building its document tree: a journal of thousands of
// records is read on every change another computer makes, and the tree costs more than the
// merge. Fields it does not know are passed over, at any depth.
class JournalReader final : public nlohmann::json_sax<json> {
  public:
    RawJournal journal;

    bool null() override { return scalar({}); }
    bool boolean(bool) override { return scalar(Scalar(Scalar::Kind::boolean)); }
    bool number_integer(number_integer_t v) override {
        Scalar s(Scalar::Kind::integer);
        s.integer = v;
        return scalar(std::move(s));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Scalar s(Scalar::Kind::unsignedInteger);
        s.unsignedInteger = v;
        return scalar(std::move(s));
    }
    bool number_float(number_float_t, const string_t&) override {
        return scalar(Scalar(Scalar::Kind::floating));
    }
    bool string(string_t& v) override {
        Scalar s(Scalar::Kind::text);
        s.text = std::move(v);
        return scalar(std::move(s));
    }
    bool binary(binary_t&) override { return scalar(Scalar(Scalar::Kind::structured)); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        frames_.back().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Frame { top, seen, records, record, attributes, change, stamp, deleted, skipped };
    struct Level {
        Frame frame;
        std::string key;
        int index = 0;
    };
    std::vector<Level> frames_;

    RawRecord& record() { return journal.records.back(); }

    // Where a value (scalar or container) in the current place goes: a scalar is stored, a
    // container opens the level that reads it (or one that passes over it).
    bool place(Scalar* value, bool container, bool isObject) {
        if (frames_.empty()) {
            // The document itself: anything but an object is no journal.
            journal.isObject = container && isObject;
            if (container)
                frames_.push_back({isObject ? Frame::top : Frame::skipped, {}, 0});
            return true;
        }
        Level& level = frames_.back();
        const bool wantsObject = container && isObject;
        const bool wantsArray = container && !isObject;
        std::optional<Frame> next = container ? std::optional(Frame::skipped) : std::nullopt;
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
        ++level.index;
        if (next)
            frames_.push_back({*next, {}, 0});
        return true;
    }

    bool scalar(Scalar value) { return place(&value, false, false); }
    bool open(bool isObject) { return place(nullptr, true, isObject); }
    bool close() {
        frames_.pop_back();
        return true;
    }
};

// What reading a JSON text needs whatever is made of it: blanks and strings, strictly (well-
// formed UTF-8, paired surrogates, no raw control characters).
class JsonScanner {
  protected:
    explicit JsonScanner(std::string_view text) : text_(text) {}

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    void blanks() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return;
            ++at_;
        }
    }
    bool hex4(std::uint32_t& out) {
        if (at_ + 4 > text_.size())
            return false;
        const char* first = text_.data() + at_;
        const auto [end, ec] = std::from_chars(first, first + 4, out, 16);
        if (ec != std::errc() || end != first + 4)
            return false;
        at_ += 4;
        return true;
    }
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // One well-formed UTF-8 sequence beginning at a byte of 0x80 or above.
    bool utf8(std::string& out) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
        const unsigned char lead = byte(at_);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (at_ + static_cast<std::size_t>(length) > text_.size())
            return false;
        for (int i = 1; i < length; ++i) {
            const unsigned char c = byte(at_ + static_cast<std::size_t>(i));
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
                return false;
        }
        out.append(text_.substr(at_, static_cast<std::size_t>(length)));
        at_ += static_cast<std::size_t>(length);
        return true;
    }
    bool string(std::string& out) {
        ++at_;
        for (;;) {
            const std::size_t run = at_;
            while (at_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[at_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++at_;
            }
            out.append(text_.substr(run, at_ - run));
            if (at_ >= text_.size())
                return false;
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8(out))
                    return false;
                continue;
            }
            // An escape.
            if (++at_ >= text_.size())
                return false;
            switch (text_[at_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp))
                        return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return false;  // a low surrogate alone
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t lowHalf = 0;
                        if (!literal("\\u") || !hex4(lowHalf) || lowHalf < 0xDC00 ||
                            lowHalf > 0xDFFF)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lowHalf - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A strict reader of JSON text (RFC 8259: no comments, no trailing commas, well-formed UTF-8,
// paired surrogates) that reports what it meets to a JSON event handler, as the JSON library's
// own reader does, at several times its speed: most of a journal is short plain texts and
// numbers. The nesting is bounded before it runs.
template <typename Handler>
class StrictJsonReader : JsonScanner {
  public:
    StrictJsonReader(std::string_view text, Handler& handler)
        : JsonScanner(text), handler_(handler) {}

    bool read() {
        // A byte-order mark is passed over, as the JSON library does.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            at_ = 3;
        if (!value())
            return false;
        blanks();
        return at_ == text_.size();
    }

  private:
    bool value() {
        blanks();
        if (at_ >= text_.size())
            return false;
        switch (text_[at_]) {
            case '{':
                return container(true);
            case '[':
                return container(false);
            case '"': {
                std::string s;
                return string(s) && handler_.string(s);
            }
            case 't':
                return literal("true") && handler_.boolean(true);
            case 'f':
                return literal("false") && handler_.boolean(false);
            case 'n':
                return literal("null") && handler_.null();
            default:
                return number();
        }
    }
    // An object or an array: members or elements separated by commas, an object's each after
    // its key and a colon.
    bool container(bool isObject) {
        ++at_;
        const char close = isObject ? '}' : ']';
        if (!(isObject ? handler_.start_object(std::size_t(-1))
                       : handler_.start_array(std::size_t(-1))))
            return false;
        blanks();
        bool ended = at_ < text_.size() && text_[at_] == close;
        if (ended)
            ++at_;
        while (!ended) {
            if (isObject) {
                blanks();
                std::string k;
                if (at_ >= text_.size() || text_[at_] != '"' || !string(k) || !handler_.key(k))
                    return false;
                blanks();
                if (at_ >= text_.size() || text_[at_++] != ':')
                    return false;
            }
            if (!value())
                return false;
            blanks();
            if (at_ >= text_.size())
                return false;
            const char c = text_[at_++];
            ended = c == close;
            if (!ended && c != ',')
                return false;
        }
        return isObject ? handler_.end_object() : handler_.end_array();
    }
    bool number() {
        const std::size_t from = at_;
        const bool negative = text_[at_] == '-';
        if (negative)
            ++at_;
        auto digits = [&] {
            const std::size_t start = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ - start;
        };
        const std::size_t intStart = at_;
        const std::size_t whole = digits();
        if (whole == 0 || (whole > 1 && text_[intStart] == '0'))
            return false;
        bool integral = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0)
                return false;
            integral = false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (digits() == 0)
                return false;
            integral = false;
        }
        const char* first = text_.data() + from;
        const char* last = text_.data() + at_;
        if (integral) {
            // Too large for its kind of integer, it is a floating number, as the library reads.
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc())
                    return handler_.number_integer(v);
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc())
                    return handler_.number_unsigned(v);
            }
        }
        std::string shown(first, last);
        return handler_.number_float(0.0, shown);
    }
    Handler& handler_;
};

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
    // Plain printable ASCII (every name and most values) needs no escaping.
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            out += json(text).dump();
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

// A reader of the attributes' stored form, which this program (or SQLite's JSON functions on
// its behalf) wrote: a small strict parser, since thousands are read for one merge.
class AttributesParser : JsonScanner {
  public:
    explicit AttributesParser(std::string_view text) : JsonScanner(text) {}

    std::map<std::string, AttributeChange> parse() {
        std::map<std::string, AttributeChange> out;
        expect('{');
        if (!take('}')) {
            do {
                std::string name = text();
                expect(':');
                expect('[');
                Value value = scalar();
                expect(',');
                expect('[');
                const std::int64_t time = integer();
                expect(',');
                std::string origin = text();
                expect(']');
                expect(']');
                out[std::move(name)] = {std::move(value), Stamp{time, std::move(origin)}};
            } while (take(','));
            expect('}');
        }
        blanks();
        if (at_ != text_.size())
            fail();
        return out;
    }

  private:
    [[noreturn]] void fail() { throw JournalError("stored attributes are malformed"); }
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c))
            fail();
    }
    Value scalar() {
        blanks();
        if (at_ >= text_.size())
            fail();
        if (text_[at_] == '"')
            return Value(text());
        if (text_.substr(at_, 4) == "null") {
            at_ += 4;
            return Value();
        }
        return Value(static_cast<long long>(integer()));
    }
    std::int64_t integer() {
        blanks();
        const std::size_t from = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(text_.data() + from, text_.data() + at_, v);
        if (ec != std::errc() || end != text_.data() + at_ || at_ == from)
            fail();
        return v;
    }
    std::string text() {
        blanks();
        std::string out;
        if (at_ >= text_.size() || text_[at_] != '"' || !string(out))
            fail();
        return out;
    }
};

}  // namespace

std::string attributesText(const std::map<std::string, AttributeChange>& attributes) {
    std::string out;
    appendAttributes(out, attributes);
    return out;
}

std::map<std::string, AttributeChange> readAttributesText(std::string_view text) {
    return AttributesParser(text).parse();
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

Journal readJournal(std::string_view text, const std::string& expectedComputer,
                    std::int64_t nowMs) {
    if (text.size() > kMaxJournalBytes)
        throw JournalError("too large");
    // Refuses nesting deeper than any journal has before the parser recurses into it.
    if (!platform::jsonNestsWithin(text, kMaxDepth))
        throw JournalError("nested too deeply");
    JournalReader reader;
    if (!StrictJsonReader<JournalReader>(text, reader).read())
        throw JournalError("not a whole journal");
    RawJournal& raw = reader.journal;
    if (!raw.isObject)
        throw JournalError("not a journal");
    if (!raw.format)
        throw JournalError("no format");
    if (!raw.format->isInteger())
        throw JournalError("no format");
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
    if (journal.computer != expectedComputer)
        throw JournalError("written under another computer's name");
    if (!raw.written)
        throw JournalError("no written");
    journal.written = integerIn(*raw.written, "the time written");
    if (raw.writer) {
        if (raw.writer->kind != Scalar::Kind::text || raw.writer->text.size() > 128)
            throw JournalError("malformed writer");
        journal.writer = std::move(raw.writer->text);
    }
    if (!raw.hasSeen)
        throw JournalError("no seen");
    if (!raw.seenIsObject)
        throw JournalError("malformed seen map");
    // As a map: a computer named twice counts once, the later entry winning.
    std::map<std::string, Scalar> seen;
    for (auto& [computer, stamp] : raw.seen)
        seen[computer] = std::move(stamp);
    for (const auto& [computer, stamp] : seen) {
        if (!isUuidText(computer))
            throw JournalError("a seen computer is not an identity");
        journal.seen[computer] = integerIn(stamp, "a seen stamp");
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
        changes.entity = std::move(r.entity->text);
        const auto* kinds = journalAttributes(changes.entity);
        if (!kinds)
            throw JournalError("unknown entity " + changes.entity.substr(0, 64));
        if (!r.id)
            throw JournalError("a record has no identity");
        changes.gid = uuidIn(*r.id, "a record's identity");
        if (!gids.insert(changes.gid).second)
            throw JournalError("a record appears twice");
        if (!r.hasAttributes || !r.attributesAreObject)
            throw JournalError("a record has no attributes");
        // In name order, the later of two spellings of one name winning, as a map reads them.
        std::stable_sort(
            r.attributes.begin(), r.attributes.end(),
            [](const RawAttribute& a, const RawAttribute& b) { return a.name < b.name; });
        for (std::size_t i = 0; i < r.attributes.size(); ++i) {
            auto& a = r.attributes[i];
            if (i + 1 < r.attributes.size() && r.attributes[i + 1].name == a.name)
                continue;
            auto kind = kinds->find(a.name);
            if (kind == kinds->end())
                throw JournalError("unknown attribute " + a.name.substr(0, 64));
            if (!a.isArray || a.count != 2)
                throw JournalError(a.name + " is malformed");
            Value value = attributeIn(a.value, kind->second, a.name);
            Stamp stamp = stampIn(a.stamp, nowMs);
            changes.attributes.emplace_hint(changes.attributes.end(), a.name,
                                            AttributeChange{std::move(value), std::move(stamp)});
        }
        if (r.deleted)
            changes.deleted = stampIn(*r.deleted, nowMs);
        if (changes.attributes.empty() && !changes.deleted)
            throw JournalError("a record is empty");
        journal.records.push_back(std::move(changes));
    }
    return journal;
}

}  // namespace korvala::userdata::detail
