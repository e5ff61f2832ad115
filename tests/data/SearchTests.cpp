/*
 * Checks dictionary search, browsing, filtering and example lookup through DictionaryStore, mostly
 * against exact lists of sign ids. The Search fixture opens its own store over a fixture database
 * for each test, and its helpers reduce results to pairs of id and precedence, or to bare ids for
 * browsing, so that both membership and order are pinned. Three tests stand outside it: one for
 * text normalisation, one over a bare database without full-text tables, and one that compares the
 * bundled database with and without the installer's index layout. The expected numbers are facts
 * about fixture rows, so fixture and tests have to change together.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DatabaseInstaller.hpp"
#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DictionaryStore.hpp"

using namespace korvala::data;
using korvala::testing::TempDir;

namespace {

constexpr std::string_view searchFixture = "dictionary-search";

class Search : public ::testing::Test {
  protected:
    // Must stay above store: members are built in order and destroyed in reverse, so the folder is
    // there when the fixture database needs it and the store is released first.
    TempDir dir{"korvala-search"};
    std::shared_ptr<DictionaryStore> store =
        korvala::testing::openFixtureStore(dir.path(), searchFixture);

    // Precedence runs from 1, the best match, to 6. Sign 1 shows the scale: its glosses are Hello,
    // hi and kia ora, and "hello" finds it with 1, "hel" as a prefix with 2, "hi" with 3 and "kia
    // o" as a prefix with 6.
    std::vector<std::pair<std::int64_t, std::int64_t>> hits(const SearchQuery& query) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& s : store->search(query))
            out.emplace_back(s.id, s.precedence);
        return out;
    }
    // The default limit of 100 is well above the 22 signs of the fixture, so a list is cut short
    // only where a test asks for it.
    std::vector<std::pair<std::int64_t, std::int64_t>> hits(std::string term, bool prefixes = false,
                                                            std::int64_t limit = 100,
                                                            SearchFilters filters = {}) {
        // SearchQuery takes its fields in another order than this helper: filters come second,
        // before prefixes and limit.
        return hits(SearchQuery{std::move(term), std::move(filters), prefixes, limit});
    }
    // Browsing has no term to match, so its summaries must carry precedence 0, outside the 1 to 6
    // of search hits. The check is an EXPECT because the ASSERT macros need a function that
    // returns void.
    std::vector<std::int64_t> browsed(const SearchFilters& filters, std::int64_t limit = 100) {
        std::vector<std::int64_t> ids;
        for (const auto& s : store->browse(filters, limit)) {
            EXPECT_EQ(s.precedence, 0);
            ids.push_back(s.id);
        }
        return ids;
    }
};

using Hits = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Ids = std::vector<std::int64_t>;

// A vowel must come out the same whether its accent is part of the letter or a combining mark
// after it, since terms and glosses are compared in this form. Accents outside the list survive,
// and only blanks at the ends go, not those between words.
TEST(Normalise, TrimsLowercasesAndFoldsExactlyTheListedVowels) {
    const std::pair<std::string, std::string> cases[] = {
        {"  \xC4\x80TEA\n", "atea"},                                     // "  ĀTEA" + line break
        {"R\xC4\x93hita", "rehita"},                                     // Rēhita
        {"e\xCC\x81", "e"},                                              // e + combining acute
        {"A\xCC\x84", "a"},                                              // A + combining macron
        {"\xC4\x81\xC4\x93\xC3\xA9\xC4\xAB\xC5\x8D\xC5\xAB", "aeeiou"},  // āēéīōū
        {"\xC4\x80\xC4\x92\xC3\x89\xC4\xAA\xC5\x8C\xC5\xAA", "aeeiou"},  // ĀĒÉĪŌŪ
        {"\xC3\x84", "\xC3\xA4"},                                        // Ä gives ä, not a
        {"\xC3\xA8\xC3\xB4", "\xC3\xA8\xC3\xB4"},                        // è ô stay
        {"o\xCC\x88", "o\xCC\x88"},                                // o + combining diaeresis stays
        {"\t\xE2\x80\x83Kia Ora\xE2\x80\xA8\xC2\x85", "kia ora"},  // em space, line separator, NEL
        {"  inner  blanks  ", "inner  blanks"},
        {"\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x83"},  // ΣΟΣ, each letter on its own
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(DictionaryStore::normalise(input), expected) << input;
    }
    // Ill-formed UTF-8 still gives a text.
    EXPECT_EQ(DictionaryStore::normalise("a\xFF"
                                         "B"),
              "a\xEF\xBF\xBD"
              "b");
}

// One sign for each kind of match answers "wai". Odd precedences stand for a whole gloss and even
// ones for words within it, going from the main gloss to the minor one and then the Māori one. A
// sign that matches in several ways keeps its best number, as sign 40 does with 1.
TEST_F(Search, EveryMatchKindInPrecedenceOrderEachSignOnce) {
    EXPECT_EQ(hits("wai"), (Hits{{10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 6}}));
    EXPECT_EQ(hits("  \xC4\x80TEA\n"), (Hits{{40, 1}}));  // also its Māori gloss, listed once
    EXPECT_EQ(hits("R\xC4\x93hita"), (Hits{{41, 5}}));
    EXPECT_EQ(hits("Re\xCC\x84hita"), (Hits{{41, 5}}));
    EXPECT_EQ(hits("hi"), (Hits{{1, 3}}));
    EXPECT_EQ(hits(" ? ", true), (Hits{{42, 1}}));  // no word for the full-text index, still exact
}

// Sign 2 is found either way because "hel" is its whole gloss. Sign 1, Hello, needs the prefix
// option and then ranks as a word match, 2, behind it.
TEST_F(Search, PrefixesMatchOnlyWhenAsked) {
    EXPECT_EQ(hits("hel", false), (Hits{{2, 1}}));
    EXPECT_EQ(hits("hel", true), (Hits{{2, 1}, {1, 2}}));
    EXPECT_EQ(hits("HELL", true), (Hits{{1, 2}}));
    EXPECT_EQ(hits("kia o", true), (Hits{{1, 6}}));
    EXPECT_EQ(hits("kia o", false), Hits{});
}

TEST_F(Search, PhrasesKeepTheirWordsTogetherAndInOrder) {
    EXPECT_EQ(hits("good morning"), (Hits{{20, 1}, {21, 2}}));
    // Normalising keeps the comma, the double blank and the exclamation mark, so the term no
    // longer equals the gloss of sign 20, which drops from precedence 1 to 2.
    EXPECT_EQ(hits("Good,  morning!"), (Hits{{20, 2}, {21, 2}}));  // punctuation separates words
    EXPECT_EQ(hits("good mor", true), (Hits{{20, 2}, {21, 2}}));
}

// Precedence still comes first, so the four signs with 1 stand before the three with 2. Browsing
// sorts by gloss before variant, which is why 37 and 36 stand the other way round there.
TEST_F(Search, TiesGoByVariantNumberThenNormalisedGloss) {
    EXPECT_EQ(hits("bank"), (Hits{{32, 1}, {31, 1}, {30, 1}, {33, 1}, {37, 2}, {36, 2}, {35, 2}}));
}

// Same meaning as LIMIT in SQLite: 0 gives no rows and a negative number sets no bound, so -1
// returns all seven signs. A cut keeps the front of the sorted list.
TEST_F(Search, LimitsFollowTheDatabaseRule) {
    EXPECT_EQ(hits("bank", false, 0), Hits{});
    EXPECT_EQ(hits("bank", false, 2), (Hits{{32, 1}, {31, 1}}));
    EXPECT_EQ(hits("bank", false, -1).size(), 7u);
}

TEST_F(Search, SummariesCarryTheirFields) {
    auto found = store->search({"hello", {}, false, 10});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].gloss, "Hello");
    EXPECT_EQ(found[0].minorGloss, "hi");
    EXPECT_EQ(found[0].maoriGloss, "kia ora");
    EXPECT_EQ(found[0].pictureName, "hello.png");
    EXPECT_EQ(found[0].locationCode, "03");
    EXPECT_EQ(found[0].precedence, 1);
}

// Filters narrow together and leave precedences alone. Nature holds 10, 11 and 15, location "03"
// holds 1 and 11, so only 11 passes both, still with precedence 2.
TEST_F(Search, FiltersApplyToSearchHits) {
    SearchFilters nature;
    nature.topic = "Nature";
    EXPECT_EQ(hits("wai", false, 100, nature), (Hits{{10, 1}, {11, 2}, {15, 6}}));
    nature.locationCode = "03";
    EXPECT_EQ(hits("wai", false, 100, nature), (Hits{{11, 2}}));
}

TEST_F(Search, BlankTermsReturnNothing) {
    // Prefixes are on here because an empty text is formally a prefix of every gloss and must
    // still find nothing.
    EXPECT_TRUE(store->search({"   \n\t", {}, true, 10}).empty());
    EXPECT_TRUE(store->search({"", {}, true, 10}).empty());
    EXPECT_TRUE(store->searchExamples("  ", 10).empty());
}

// An empty answer alone would not show that no statement ran. Over a database without the
// full-text tables a search statement throws, as the non-blank terms at the end confirm, so the
// quiet blank calls cannot have reached one.
TEST(SearchWithoutIndex, BlankTermsRunNoStatementAndFailuresReachTheCaller) {
    TempDir dir{"korvala-search-bare"};
    const DatabaseLocation location(dir / "Dictionary");
    // SQLite can create the database file but not the folder around it.
    std::filesystem::create_directories(location.directory());
    {
        // The inner scope drops this connection before the store opens the same file.
        auto db = korvala::platform::sql::Database::open(
            location.databaseURL(), korvala::platform::sql::OpenMode::readWriteCreate);
        db->executeScript(
            "CREATE TABLE words (id INTEGER PRIMARY KEY, gloss TEXT); INSERT INTO words VALUES (1, "
            "'a');");
    }
    auto store =
        DictionaryStore::openingExistingAt(location);  // never installed: no full-text tables
    EXPECT_TRUE(store->search({" \t\n", {}, true, 10}).empty());
    EXPECT_TRUE(store->searchExamples("   ", 10).empty());
    EXPECT_THROW(store->search({"a", {}, true, 10}), korvala::platform::sql::SqliteError);
    EXPECT_THROW(store->searchExamples("a", 10), korvala::platform::sql::SqliteError);
}

// The full list names all 22 signs, so a lost or doubled one shows up. Sign 42, whose gloss is
// "?", sorts ahead of the letters.
TEST_F(Search, BrowseListsByGlossThenVariant) {
    EXPECT_EQ(browsed({}), (Ids{42, 40, 32, 31, 30, 33, 36, 37, 35, 13, 14,
                                23, 20, 21, 2,  1,  15, 22, 41, 12, 10, 11}));
    EXPECT_EQ(browsed({}, 3), (Ids{42, 40, 32}));
    EXPECT_TRUE(browsed({}, 0).empty());
}

TEST_F(Search, EachFilterKeepsExactlyItsSigns) {
    struct Case {
        const char* name;
        SearchFilters filters;
        Ids expected;
    };
    // Taking a pointer to member lets one table set any single field. The others stay unset, which
    // means no restriction, whereas an empty string is a real value: an empty handshape keeps no
    // sign at all.
    auto f = [](auto member, std::string value) {
        SearchFilters filters;
        filters.*member = std::move(value);
        return filters;
    };
    // A handshape ending in a dot is a group and matches by prefix, otherwise the code must be
    // equal: "1.1." keeps 2, 1 and 12 but not 11, whose code is "1.1". Usage and word class match
    // one whole item of the stored value. The characters % and _ stand for themselves, so "1_1."
    // finds 14 and not the signs under "1.1.". An empty usage keeps 18 of the 22 signs, leaving
    // out 14, 2, 1 and 10, which have one.
    const Case cases[] = {
        {"handshape group", f(&SearchFilters::handshape, "1.1."), {2, 1, 12}},
        {"handshape code", f(&SearchFilters::handshape, "1.1.1"), {1, 12}},
        {"handshape code alone", f(&SearchFilters::handshape, "1.1"), {11}},
        {"handshape wildcard is literal", f(&SearchFilters::handshape, "1_1."), {14}},
        {"empty handshape", f(&SearchFilters::handshape, ""), {}},
        {"location", f(&SearchFilters::locationCode, "03"), {1, 11}},
        {"location wildcard is literal", f(&SearchFilters::locationCode, "0%"), {15}},
        {"usage whole item", f(&SearchFilters::usage, "rare"), {2, 1}},
        {"usage wildcard is literal", f(&SearchFilters::usage, "ra%e"), {14}},
        {"usage underscore is literal", f(&SearchFilters::usage, "ra_e"), {}},
        {"usage lone percent", f(&SearchFilters::usage, "%"), {}},
        {"empty usage keeps NULL and empty",
         f(&SearchFilters::usage, ""),
         {42, 40, 32, 31, 30, 33, 36, 37, 35, 13, 23, 20, 21, 15, 22, 41, 12, 11}},
        {"word class whole item", f(&SearchFilters::wordClass, "noun"), {2, 10}},
        {"topic exact", f(&SearchFilters::topic, "Nature"), {15, 10, 11}},
        {"topic other case", f(&SearchFilters::topic, "nature"), {}},
        {"topic with percent", f(&SearchFilters::topic, "100% real"), {13}},
        {"topic wildcard is literal", f(&SearchFilters::topic, "100%"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browsed(c.filters), c.expected) << c.name;
    }
    // "rare" alone keeps 2 and 1, and the handshape code then leaves only 2.
    SearchFilters both;
    both.usage = "rare";
    both.handshape = "1.1.2";
    EXPECT_EQ(browsed(both), (Ids{2}));
}

TEST_F(Search, ExamplesMatchTranslationsByPrefixMostRelevantFirst) {
    auto found = store->searchExamples("home", 10);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id(), (SignExample::ID{1, 1}));
    // Only the first place is pinned by relevance, where the translation repeats the word. The
    // other two are compared as a set, so their order may change freely.
    std::set<std::pair<std::int64_t, std::int64_t>> ids;
    for (const auto& e : found)
        ids.insert({e.signID, e.displayOrder});
    EXPECT_EQ(ids, (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {2, 1}, {12, 1}}));
    EXPECT_EQ(found[0].translation, "Home, home, sweet home.");
    EXPECT_EQ(store->searchExamples("home", 1).size(), 1u);
    // An unfinished word in capitals still matches, and the second half of the id is the display
    // order of the example within sign 10.
    EXPECT_EQ(store->searchExamples("NOTH", 10).at(0).id(), (SignExample::ID{10, 2}));
    EXPECT_TRUE(store->searchExamples("zebra", 10).empty());
}

TEST_F(Search, HostileTermsAreSearchedAsText) {
    // These hold quotes, operators, column filters and stars of the SQLite full-text query syntax,
    // SQL fragments, ill-formed UTF-8 and very long input. Terms with a NUL byte need the
    // constructor that takes a length, because a plain literal would end at the NUL.
    const std::string terms[] = {
        "\"",
        "\"\"",
        "\"hello",
        "hello\"",
        "*",
        "hel*",
        "**",
        "NEAR(hello hi)",
        "hello NEAR hi",
        "hello AND hi",
        "hello OR wai",
        "NOT hello",
        "hello NOT hi",
        "(",
        ")",
        "(hello)",
        "gloss:hello",
        "gloss : hello",
        "minor:hi",
        "{gloss maori}: wai",
        "-",
        "- hello",
        "-hello",
        "^hello",
        "+",
        ":",
        "'; DROP TABLE words; --",
        "' OR '1'='1",
        "%",
        "_",
        "\\",
        "hello\\",
        std::string("hel\0lo", 6),
        std::string(1, '\0'),
        "\xFF\xFE",
        "\xF0\x9F\x91\x8B",
        std::string(5000, 'a'),
        std::string(2000, '"'),
        "wai'",
        "a\"b\"c",
    };
    for (const auto& term : terms) {
        for (bool prefixes : {false, true}) {
            EXPECT_NO_THROW(store->search({term, {}, prefixes, 20})) << term;
        }
        EXPECT_NO_THROW(store->searchExamples(term, 20)) << term;
        EXPECT_NO_THROW(store->spellingCorrection(term)) << term;
    }
    // Operators are words, never operators: nothing is found that the plain text would not find.
    EXPECT_EQ(hits("hello OR wai"), Hits{});
    // The words have to occur as one phrase, "near hello hi", and no gloss has it. If NEAR acted
    // as an operator, sign 1 could match through Hello and hi.
    EXPECT_EQ(hits("NEAR(hello hi)"), Hits{});
    EXPECT_EQ(hits("gloss:hello"), Hits{});
    EXPECT_EQ(hits("*"), Hits{});
    // The parentheses survive normalising, so the term is not equal to the gloss and sign 1 is
    // found by its word, with 2 instead of 1.
    EXPECT_EQ(hits("(hello)"), (Hits{{1, 2}}));
    EXPECT_EQ(hits("-hello"), (Hits{{1, 2}}));
    EXPECT_EQ(store->signCount(), 22);  // and the table is still there

    const std::string values[] = {"' OR 1=1 --",        "%",  "_", "\\", "%'", "\\%",
                                  std::string(1, '\0'), "\"", ""};
    for (const auto& value : values) {
        SearchFilters filters{value, value, value, value, value};
        EXPECT_NO_THROW(store->browse(filters, 10)) << value;
        EXPECT_NO_THROW(store->search({"wai", filters, true, 10})) << value;
        // With all five fields set, an empty result could be due to any of them. Usage on its own
        // shows that the value is compared as text: as a pattern, "%" would match every usage.
        SearchFilters usageOnly;
        usageOnly.usage = value;
        // An empty usage is left out because it rightly keeps the signs that have none.
        if (!value.empty()) {
            EXPECT_TRUE(store->browse(usageOnly, 10).empty()) << value;
        }
    }
}

TEST(SearchOrder, RankedIndexGivesTheSameHitsAsTheFullQuery) {
    // The installer's full-text row ids let each match kind stop after `limit` hits. The same
    // file with its layout marker removed is searched the long way (every hit of every kind
    // grouped and sorted); both must give the very same lists.
    TempDir dir{"korvala-search-order"};
    const DatabaseLocation ranked(dir / "ranked");
    DictionaryStore::installing(BundledDatabase::url(), ranked);
    const DatabaseLocation plain(dir / "plain");
    // copy_file does not create missing folders.
    std::filesystem::create_directories(plain.directory());
    std::filesystem::copy_file(ranked.databaseURL(), plain.databaseURL());
    // The connection is a temporary that ends with this statement, so the marker table is gone
    // before the second store opens the file.
    korvala::platform::sql::Database::open(plain.databaseURL(),
                                           korvala::platform::sql::OpenMode::readWrite)
        ->execute("DROP TABLE " + std::string(DatabaseInstaller::indexLayoutTable));
    auto fast = DictionaryStore::openingExistingAt(ranked);
    auto slow = DictionaryStore::openingExistingAt(plain);

    SearchFilters topic;
    // Taken from the data so that the filter surely names an existing topic; at() throws and fails
    // the test if there is none.
    topic.topic = fast->topics().at(0).name;
    SearchFilters handshape;
    handshape.handshape = "1.";
    const std::vector<SearchFilters> filterSets = {{}, topic, handshape};
    // Counts the comparisons with a non-empty result. The loops make 10 * 2 * 6 * 3 = 360 of them,
    // and two empty lists would agree trivially, so more than 100 must have found something.
    int compared = 0;
    for (const char* term : {"a", "b", "h", "ho", "th", "s", "wa", "e", "go", "m"}) {
        for (bool prefixes : {true, false}) {
            for (std::int64_t limit : {1, 2, 3, 7, 50, -1}) {
                for (const auto& filters : filterSets) {
                    const SearchQuery query{term, filters, prefixes, limit};
                    const auto expected = slow->search(query);
                    EXPECT_EQ(fast->search(query), expected)
                        << term << " prefixes " << prefixes << " limit " << limit;
                    compared += expected.empty() ? 0 : 1;
                }
            }
        }
    }
    EXPECT_GT(compared, 100);
    for (const auto& filters : filterSets) {
        EXPECT_EQ(fast->browse(filters, 50), slow->browse(filters, 50));
    }
}

}  // namespace
