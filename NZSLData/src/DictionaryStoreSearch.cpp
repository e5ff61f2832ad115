// Search, example search, browse and the normal form of a search term.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "MatchedColumns.hpp"
#include "RecordDecoding.hpp"
#include "korvala/data/DictionaryStore.hpp"

namespace korvala::data {

namespace sql = platform::sql;

namespace {

bool isTrimmedWhiteSpace(UChar32 c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto category = u_charType(c);
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
           category == U_PARAGRAPH_SEPARATOR;
}

/// The base letter that a precomposed macron vowel (or é) folds to, or 0.
UChar32 foldedPrecomposed(UChar32 c) {
    switch (c) {
        case 0x0101:
            return 'a';  // ā
        case 0x0113:
            return 'e';  // ē
        case 0x00E9:
            return 'e';  // é
        case 0x012B:
            return 'i';  // ī
        case 0x014D:
            return 'o';  // ō
        case 0x016B:
            return 'u';  // ū
        default:
            return 0;
    }
}

/// Whether `base` followed by the combining mark `mark` is one of the folded vowels.
bool foldsWithMark(UChar32 base, UChar32 mark) {
    if (mark == 0x0304)
        return base == 'a' || base == 'e' || base == 'i' || base == 'o' || base == 'u';
    if (mark == 0x0301)
        return base == 'e';
    return false;
}

void appendUtf8(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    if (!error)
        out.append(buffer, static_cast<std::size_t>(length));
}

/// A filter value made literal for LIKE ... ESCAPE '\': its "%" and "_" match only themselves.
std::string likeLiteral(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The filters' SQL, shared by search and browse. Every value is bound as an argument, and the
// LIKE patterns escape the value's own wildcards, so a value can only ever be compared.

/// SQLite reads a LIKE pattern only up to a NUL, so a value holding one would match as if cut
/// short; such a value (which no stored text holds) matches nothing instead.
bool holdsNul(const std::optional<std::string>& value) {
    return value && value->find('\0') != std::string::npos;
}

std::vector<std::string> sqlClauses(const SearchFilters& f) {
    std::vector<std::string> clauses;
    auto like = [&](const std::optional<std::string>& value, std::string clause) {
        if (value)
            clauses.push_back(holdsNul(value) ? "0" : std::move(clause));
    };
    // A lookup of the topic's members (through the index on topic_name), not a test per sign.
    if (f.topic)
        clauses.emplace_back(
            "w.id IN (SELECT wt.word_id FROM word_topics wt WHERE wt.topic_name = :topic)");
    // A handshape matches as LIKE would (ASCII letters in either case, the value's own "%" and
    // "_" literal), written as a comparison of the folded code so that the index on it is used:
    // equal to the code, or for a group ("1.2.") within the range of codes that begin with it.
    if (f.handshape) {
        const bool isGroup = !f.handshape->empty() && f.handshape->back() == '.';
        clauses.emplace_back(holdsNul(f.handshape) ? "0"
                             : isGroup             ? "lower(w.handshape) >= lower(:handshape) AND "
                                                     "lower(w.handshape) < lower(:handshape_end)"
                                                   : "lower(w.handshape) = lower(:handshape)");
    }
    like(f.locationCode, "w.location_identifier LIKE :location ESCAPE '\\'");
    // A label that is a whole item of the list is also a part of the list's text: testing that
    // first, on the column as it is, spares most signs the building of the wrapped text.
    auto listItem = [&](const std::optional<std::string>& value, const std::string& column,
                        const std::string& parameter) {
        const std::string whole =
            "('; ' || COALESCE(w." + column + ", '') || '; ') LIKE :" + parameter + " ESCAPE '\\'";
        like(value, value && !value->empty()
                        ? "w." + column + " LIKE :" + parameter + "_any ESCAPE '\\' AND " + whole
                        : whole);
    };
    listItem(f.usage, "usage", "usage");
    listItem(f.wordClass, "word_classes", "word_class");
    return clauses;
}

std::vector<std::pair<std::string, sql::Value>> sqlArguments(const SearchFilters& f) {
    std::vector<std::pair<std::string, sql::Value>> args;
    if (f.topic)
        args.emplace_back("topic", *f.topic);
    if (f.handshape && !holdsNul(f.handshape)) {
        args.emplace_back("handshape", *f.handshape);
        // Every code that begins with the group lies below the group with its "." raised to "/".
        if (!f.handshape->empty() && f.handshape->back() == '.')
            args.emplace_back("handshape_end",
                              f.handshape->substr(0, f.handshape->size() - 1) + "/");
    }
    if (f.locationCode && !holdsNul(f.locationCode)) {
        args.emplace_back("location", likeLiteral(*f.locationCode) + " -%");
    }
    auto listItem = [&](const std::optional<std::string>& value, const std::string& parameter) {
        if (!value || holdsNul(value))
            return;
        args.emplace_back(parameter, "%; " + likeLiteral(*value) + "; %");
        if (!value->empty())
            args.emplace_back(parameter + "_any", "%" + likeLiteral(*value) + "%");
    };
    listItem(f.usage, "usage");
    listItem(f.wordClass, "word_class");
    return args;
}

std::string sqlCondition(const SearchFilters& f, std::string_view keyword) {
    // Most searches have no filter: they need none of the clauses' texts built.
    if (f.isEmpty())
        return {};
    const auto clauses = sqlClauses(f);
    if (clauses.empty())
        return {};
    std::string condition(1, ' ');
    condition.append(keyword);
    condition.push_back(' ');
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0)
            condition += " AND ";
        condition += clauses[i];
    }
    return condition;
}

/// Room for the rows of a statement cut to `limit` rows, so that the list of records is not
/// moved as it grows; no limit (negative) or a large one leaves the list to grow as it needs.
std::size_t reservedRows(std::int64_t limit) {
    return limit > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(limit, 256)) : 0;
}

std::size_t reservedRows(const std::vector<std::pair<std::string, sql::Value>>& args) {
    for (const auto& [name, value] : args) {
        if (name == "limit")
            return reservedRows(value.integer().value_or(-1));
    }
    return 0;
}

}  // namespace

std::string DictionaryStore::normalise(std::string_view term) {
    // Decode, replacing ill-formed UTF-8 with U+FFFD so that any input gives a text.
    std::vector<UChar32> points;
    points.reserve(term.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
    const auto length = static_cast<int32_t>(term.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        points.push_back(c);
    }

    std::size_t begin = 0, end = points.size();
    while (begin < end && isTrimmedWhiteSpace(points[begin]))
        ++begin;
    while (end > begin && isTrimmedWhiteSpace(points[end - 1]))
        --end;

    // Lowercase with the full mapping of each character on its own, whatever the locale.
    std::vector<UChar32> lowered;
    lowered.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const UChar32 c = points[i];
        if (c < 0x80) {
            lowered.push_back((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
            continue;
        }
        icu::UnicodeString one(c);
        one.toLower(icu::Locale::getRoot());
        for (int32_t j = 0; j < one.length();) {
            const UChar32 mapped = one.char32At(j);
            lowered.push_back(mapped);
            j += U16_LENGTH(mapped);
        }
    }

    // Fold the vowels, precomposed or written as a base letter and a combining mark.
    std::string out;
    out.reserve(term.size());
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        const UChar32 c = lowered[i];
        if (const UChar32 base = foldedPrecomposed(c)) {
            out += static_cast<char>(base);
        } else if (i + 1 < lowered.size() && foldsWithMark(c, lowered[i + 1])) {
            out += static_cast<char>(c);
            ++i;
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

namespace {

// The order of hits of one match kind: variant number as an integer, then normalised gloss,
// then id (the order the installer gives the full-text row ids).
constexpr std::string_view kindOrder =
    "CAST(NULLIF(w.variant_number, '') AS INTEGER) ASC, w.gloss_normalized ASC, w.id ASC";

// The statements of one set of filters. The exact one finds the signs whose normalised gloss,
// minor or Māori gloss is the term (through the indexes built at install), each at its best
// exact kind (1, 3 or 5), in precedence order and then the order of hits within a kind. The
// full-text ones match the phrase in all three glosses at once, or in the gloss alone (kind 2)
// and then in the minor and Māori glosses (kinds 4 and 6); kinds are told apart by the columns
// each row matched in. The full-text table's row ids are the order of hits within a kind, so
// every full-text kind comes out of them already ranked.
//
// A search keeps each sign at its best kind, so the result is the order of precedence, then
// place within the kind: the hits of each kind are gathered apart and joined in precedence
// order. Once the kinds before those a statement can still add to hold `limit` signs, no later
// row can come ahead of them, so reading stops there. A word or a longer prefix is matched in
// all three glosses at once, reading each hit once; a prefix of one or two letters, which most
// often fills the limit with glosses alone, matches the gloss first, reading about as many rows
// as a plain full-text match returning the same signs.
struct SearchStatements {
    std::string exact, all, gloss, others;
};

SearchStatements searchStatements(const SearchFilters& filters) {
    const std::string condition = sqlCondition(filters, "AND");
    const std::string columns =
        "SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier, ";
    auto fullText = [&](const std::string& kind, const char* filter) {
        return columns + kind +
               " FROM sign_fts JOIN words w ON w.id = sign_fts.sign_id WHERE sign_fts MATCH '" +
               filter + " : ' || :fts" + condition + " ORDER BY sign_fts.rowid";
    };
    return {columns +
                "CASE WHEN w.gloss_normalized = :term THEN 1"
                " WHEN w.minor_normalized = :term THEN 3 ELSE 5 END AS precedence"
                " FROM words w WHERE (w.gloss_normalized = :term OR w.minor_normalized = :term"
                " OR w.maori_normalized = :term)" +
                condition + " ORDER BY precedence ASC, " + std::string(kindOrder),
            fullText(std::string(matchedColumnsFunction) + "(sign_fts)", "{gloss minor maori}"),
            fullText("2", "gloss"),
            fullText(std::string(matchedColumnsFunction) + "(sign_fts)", "{minor maori}")};
}

/// Each sign's best kind so far, in one open-addressed array: a search adds an entry a hit, and
/// a node-based map's allocation for each was a visible share of reading a long list.
class BestKinds {
  public:
    explicit BestKinds(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        slots_.assign(capacity, Slot{});
    }

    /// The kind held for `id`, and whether it was absent (it then holds `kind`).
    std::pair<std::int64_t*, bool> tryEmplace(std::int64_t id, std::int64_t kind) {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        Slot& slot = find(id);
        if (slot.kind != 0)
            return {&slot.kind, false};
        slot = Slot{id, kind};
        ++count_;
        return {&slot.kind, true};
    }

  private:
    struct Slot {
        std::int64_t id = 0;
        std::int64_t kind = 0;  ///< 0 for an empty slot; kinds are 1 to 6
    };

    Slot& find(std::int64_t id) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>(
                             (static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> 32) &
                         mask;
        while (slots_[at].kind != 0 && slots_[at].id != id)
            at = (at + 1) & mask;
        return slots_[at];
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.kind != 0)
                find(slot.id) = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

/// The hits of a search gathered by match kind (1 to 6), each sign in its best kind so far.
class KindsOfHits {
  public:
    /// A search with no limit (or a large one) starts the table of signs small and grows it.
    explicit KindsOfHits(std::size_t limit) : limit_(limit), best_(limit <= 1024 ? limit : 32) {}

    /// Takes the sign of the cursor's row found as kind `kind` (its place within the kind after
    /// those taken before).
    void take(std::int64_t kind, const sql::Cursor& cursor) {
        const std::int64_t id = cursor.integer(0);
        const auto [found, fresh] = best_.tryEmplace(id, kind);
        if (!fresh) {
            if (*found <= kind)
                return;
            // Found better now: it moves to the better kind.
            auto& from = kinds_[static_cast<std::size_t>(*found - 1)];
            from.erase(std::find_if(from.begin(), from.end(),
                                    [&](const SignSummary& s) { return s.id == id; }));
            *found = kind;
        }
        auto& into = kinds_[static_cast<std::size_t>(kind - 1)];
        if (into.empty())
            into.reserve(std::min<std::size_t>(limit_, 256));
        into.push_back(summaryFromColumns(cursor));
        into.back().precedence = kind;
    }
    /// Whether the kinds up to `kind` hold the limit: no later hit of those kinds can be shown.
    bool fullUpTo(std::int64_t kind) const {
        std::size_t held = 0;
        for (std::int64_t k = 0; k < kind; ++k)
            held += kinds_[static_cast<std::size_t>(k)].size();
        return held >= limit_;
    }
    std::vector<SignSummary> joined(std::int64_t reserve) {
        // Most often one kind holds every hit (a prefix that the glosses fill, a word).
        const auto held = std::count_if(kinds_.begin(), kinds_.end(),
                                        [](const auto& kind) { return !kind.empty(); });
        if (held <= 1) {
            for (auto& kind : kinds_) {
                if (kind.empty())
                    continue;
                if (kind.size() > limit_)
                    kind.erase(kind.begin() + static_cast<std::ptrdiff_t>(limit_), kind.end());
                return std::move(kind);
            }
            return {};
        }
        std::vector<SignSummary> hits;
        hits.reserve(reservedRows(reserve));
        for (auto& kind : kinds_) {
            for (auto& hit : kind) {
                if (hits.size() >= limit_)
                    return hits;
                hits.push_back(std::move(hit));
            }
        }
        return hits;
    }

  private:
    std::size_t limit_;
    std::array<std::vector<SignSummary>, 6> kinds_;
    BestKinds best_;
};

// The search statement on a full-text table of unknown order: every hit of every kind, grouped
// by sign and sorted.
std::string fullSearchStatement(const SearchFilters& filters) {
    auto exact = [&](const char* column, int precedence) {
        return "SELECT w.id, " + std::to_string(precedence) + " FROM words w WHERE w." + column +
               "_normalized = :term";
    };
    auto fullText = [&](const char* column, int precedence) {
        return "SELECT sign_id, " + std::to_string(precedence) +
               " FROM sign_fts WHERE sign_fts MATCH '" + column + " : ' || :fts";
    };
    return "WITH matches(sign_id, precedence) AS (" + exact("gloss", 1) + " UNION ALL " +
           fullText("gloss", 2) + " UNION ALL " + exact("minor", 3) + " UNION ALL " +
           fullText("minor", 4) + " UNION ALL " + exact("maori", 5) + " UNION ALL " +
           fullText("maori", 6) +
           ")"
           " SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier,"
           " MIN(m.precedence) AS precedence"
           " FROM matches m JOIN words w ON w.id = m.sign_id" +
           sqlCondition(filters, "WHERE") +
           " GROUP BY w.id"
           " ORDER BY precedence ASC, " +
           std::string(kindOrder) + " LIMIT :limit";
}

}  // namespace

std::vector<SignSummary> DictionaryStore::search(const SearchQuery& query) {
    const std::string term = normalise(query.term);
    if (term.empty() || query.limit == 0)
        return {};
    const std::string fts = platform::sql::fullTextPhrase(term, query.matchesPrefixes);
    auto filterArgs = sqlArguments(query.filters);

    std::lock_guard lock(mutex_);
    if (!rankedFullText_) {
        std::vector<std::pair<std::string, sql::Value>> args{
            {"term", term}, {"fts", fts}, {"limit", query.limit}};
        for (auto& a : filterArgs)
            args.push_back(std::move(a));
        return summariesOf(fullSearchStatement(query.filters), std::move(args));
    }

    // A negative limit is no limit, as SQLite reads it.
    KindsOfHits kinds(query.limit < 0 ? std::numeric_limits<std::size_t>::max()
                                      : static_cast<std::size_t>(query.limit));
    // One read transaction for every statement: the file is locked and checked once, and each
    // sees the same file.
    sql::Database::Transaction reading(*reader_);
    // The statements depend only on which filters are set, not on their values (those are
    // bound), so the filters' condition names the set.
    auto& statements = rankedKinds_[sqlCondition(query.filters, "AND")];
    if (statements.empty()) {
        const auto texts = searchStatements(query.filters);
        for (const auto* text : {&texts.exact, &texts.all, &texts.gloss, &texts.others})
            statements.push_back({&prepared(*text), text != &texts.exact});
    }
    auto argumentsWith = [&](const char* name, const std::string& value) {
        std::vector<std::pair<std::string, sql::Value>> args{{name, value}};
        args.insert(args.end(), filterArgs.begin(), filterArgs.end());
        return sql::Arguments::named(std::move(args));
    };
    statements[0].statement->forEach(argumentsWith("term", term), [&](const sql::Cursor& c) {
        kinds.take(c.integer(6), c);
        return !kinds.fullUpTo(1);
    });
    // Column 0 of the full-text table is the sign's id, then the gloss, minor and Māori gloss.
    auto kindOf = [](std::int64_t columns) {
        return (columns & 2) != 0 ? 2 : (columns & 4) != 0 ? 4 : 6;
    };
    const bool shortPrefix = query.matchesPrefixes && term.size() <= 2;
    if (!shortPrefix && !kinds.fullUpTo(1)) {
        statements[1].statement->forEach(argumentsWith("fts", fts), [&](const sql::Cursor& c) {
            kinds.take(kindOf(c.integer(6)), c);
            return !kinds.fullUpTo(2);
        });
    }
    if (shortPrefix && !kinds.fullUpTo(1)) {
        statements[2].statement->forEach(argumentsWith("fts", fts), [&](const sql::Cursor& c) {
            kinds.take(2, c);
            return !kinds.fullUpTo(2);
        });
    }
    if (shortPrefix && !kinds.fullUpTo(3)) {
        statements[3].statement->forEach(argumentsWith("fts", fts), [&](const sql::Cursor& c) {
            kinds.take(kindOf(c.integer(6)), c);
            return !kinds.fullUpTo(4);
        });
    }
    std::vector<SignSummary> hits = kinds.joined(query.limit);
    reading.commit();
    return hits;
}

std::vector<SignSummary> DictionaryStore::summariesOf(
    const std::string& statement, std::vector<std::pair<std::string, sql::Value>> args) {
    std::lock_guard lock(mutex_);
    std::vector<SignSummary> hits;
    hits.reserve(reservedRows(args));
    prepared(statement).forEach(sql::Arguments::named(std::move(args)),
                                [&](const sql::Cursor& cursor) {
                                    hits.push_back(summaryFromColumns(cursor));
                                    return true;
                                });
    return hits;
}

sql::Statement& DictionaryStore::prepared(const std::string& statement) {
    auto found = statements_.find(statement);
    if (found == statements_.end())
        found = statements_.emplace(statement, reader_->prepareStatement(statement)).first;
    return found->second;
}

std::vector<SignExample> DictionaryStore::searchExamples(std::string_view text,
                                                         std::int64_t limit) {
    const std::string term = normalise(text);
    if (term.empty())
        return {};

    std::lock_guard lock(mutex_);
    const SignIDSet& known = knownSignIDs();
    std::vector<SignExample> examples;
    examples.reserve(reservedRows(limit));
    // The sentences are ranked and cut inside the full-text table, by its own rank (bm25,
    // which it sorts faster than the same function called per row), and only those kept are
    // read from `examples`: a one-letter prefix matches most sentences, and joining each of
    // them before the sort cost more than the ranking. Ties keep the table's row order.
    prepared(
        "SELECT e.word_id, e.display_order, e.sentence, e.translation, e.video"
        " FROM (SELECT sign_id, display_order, rank AS score, rowid AS place"
        "       FROM example_fts WHERE example_fts MATCH :fts"
        "       ORDER BY rank ASC LIMIT :limit) f"
        " JOIN examples e ON e.word_id = f.sign_id AND e.display_order = f.display_order"
        " ORDER BY f.score ASC, f.place ASC")
        .forEach(sql::Arguments::named(
                     {{"fts", platform::sql::fullTextPhrase(term, true)}, {"limit", limit}}),
                 [&](const sql::Cursor& cursor) {
                     examples.push_back(exampleFromColumns(cursor, known));
                     return true;
                 });
    return examples;
}

std::vector<SignSummary> DictionaryStore::browse(const SearchFilters& filters, std::int64_t limit) {
    std::vector<std::pair<std::string, sql::Value>> args{{"limit", limit}};
    for (auto& a : sqlArguments(filters))
        args.push_back(std::move(a));
    const std::string statement =
        "SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier, 0 AS precedence"
        " FROM words w" +
        sqlCondition(filters, "WHERE") +
        " ORDER BY w.gloss_normalized ASC, CAST(NULLIF(w.variant_number, '') AS INTEGER) ASC"
        " LIMIT :limit";

    return summariesOf(statement, std::move(args));
}

}  // namespace korvala::data
