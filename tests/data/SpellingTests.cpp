/*
 * Tests the spelling index by itself and then as DictionaryStore uses it. The index is built from
 * glosses with a tier: it splits them into words, gathers ranking signals for each and sorts the
 * words by length, so that a lookup can keep to lengths near that of the typo. Fixed cases pin the
 * rules, and random words are checked against a plain distance table and a scan of the whole
 * vocabulary. The store tests then cover normalising of the typed text, the lifetime of the index
 * and recovery from a failed build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/SpellingIndex.hpp"
#include "korvala/platform/Sqlite.hpp"

using namespace korvala::data;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::testing::TempDir;
using Signals = SpellingCorrection::Signals;

namespace {

// For tests in which tiers and repeated texts matter. An entry is a tier, where smaller is better,
// and a gloss text.
SpellingCorrection vocabulary(std::vector<SpellingCorrection::Entry> entries) {
    return SpellingCorrection(entries);
}

// Gives every word tier 1 and an entry of its own, so words listed once have equal signals and
// only distance, first letter and sorted order can decide.
SpellingCorrection headwords(std::initializer_list<const char*> words) {
    std::vector<SpellingCorrection::Entry> entries;
    for (const char* w : words)
        entries.push_back({1, w});
    return SpellingCorrection(entries);
}

// The signals are tier, entries made of just that word, and occurrences. For "go" the tier is 1,
// the smallest of its entries; two entries are exactly "go"; and it occurs 2 + 1 + 1 = 4 times,
// giving {1, 2, 4}. "UPPER" adds nothing because capitals are not word characters.
TEST(SpellingIndex, CountsSignalsAndSortsWordsIntoLengthBuckets) {
    auto index = vocabulary({{1, "go go"},
                             {1, "go"},
                             {3, "go"},
                             {2, "help me"},
                             {1, ""},
                             {2, "UPPER"},
                             {3, "help"},
                             {1, "me, too"}});
    EXPECT_EQ(index.tokens(), (std::vector<std::string>{"go", "me", "too", "help"}));
    EXPECT_EQ(index.signals(), (std::vector<Signals>{{1, 2, 4}, {1, 0, 2}, {1, 0, 1}, {2, 1, 2}}));
    // Words of length n lie from bucketStart[n] up to, but not including, bucketStart[n + 1].
    // Length 2 spans 0 to 2, "go" and "me"; the final 4 closes the bucket of the longest word.
    EXPECT_EQ(index.bucketStart(), (std::vector<std::int64_t>{0, 0, 0, 2, 3, 4}));
    EXPECT_EQ(index.known().size(), 4u);
    EXPECT_TRUE(index.known().count("help"));

    auto empty = vocabulary({{1, ""}, {2, "!!!"}});
    EXPECT_TRUE(empty.tokens().empty());
    // Even without words there are two entries, so the bucket of length 0 has both a start and an
    // end.
    EXPECT_EQ(empty.bucketStart(), (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(empty.correction("hepl"), std::nullopt);

    // Lengths that do not occur take the start of the next longer length.
    auto gaps = headwords({"abcde", "a"});
    // "a" fills place 0 and "abcde" place 1. Lengths 2 to 4 start and end at 1, which makes them
    // empty ranges without special handling.
    EXPECT_EQ(gaps.bucketStart(), (std::vector<std::int64_t>{0, 0, 1, 1, 1, 1, 2}));
}

// Anything else separates words, capitals and accented letters included: "Hello World" loses its H
// and W. Text therefore has to be normalised before it gets here, as the store does with a typed
// term.
TEST(SpellingIndex, SplitsTextIntoWordsOfLowerCaseLettersDigitsAndApostrophes) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"it's a 2nd-go", {"it's", "a", "2nd", "go"}},
        {"Hello World", {"ello", "orld"}},
        {"caf\xC3\xA9 au lait", {"caf", "au", "lait"}},
        {"  go  go ", {"go", "go"}},
        {"...", {}},
        {"", {}},
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(SpellingCorrection::tokens(text), words) << text;
}

// The limit is inclusive, and a distance above it gives no value instead of a number, so callers
// can't mistake a cut-off for a result.
TEST(SpellingIndex, DistanceIsOptimalStringAlignmentWithACutOff) {
    struct Case {
        const char* a;
        const char* b;
        std::int64_t limit;
        std::optional<std::int64_t> expected;
    };
    // For "ca" and "abc", swapping to "ac" and then inserting b between the swapped letters would
    // cost 2. Optimal string alignment forbids that second edit, so the answer is 3 and a limit of
    // 2 yields nothing.
    const Case cases[] = {
        {"hepl", "help", 1, 1},      {"help", "help", 0, 0},
        {"", "abc", 3, 3},           {"", "abc", 2, std::nullopt},
        {"abc", "", 3, 3},           {"abcd", "ab", 1, std::nullopt},
        {"ca", "abc", 3, 3},         {"ca", "abc", 2, std::nullopt},  // no substring edited twice
        {"kitten", "sitting", 3, 3}, {"kitten", "sitting", 2, std::nullopt},
        {"abcdef", "abcfed", 2, 2},  {"quick", "qick", 1, 1},
        {"world", "wrld", 1, 1},     {"abcdefgh", "hgfedcba", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpellingCorrection::distance(c.a, c.b, c.limit), c.expected)
            << c.a << " / " << c.b;
    }
}

/// The full optimal string alignment table, for comparison with the cut-off computation.
std::int64_t fullDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b. Row and
    // column 0 stand for the empty text, reached by deleting or inserting every letter.
    std::vector<std::vector<std::int64_t>> d(a.size() + 1, std::vector<std::int64_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), d[i - 1][j] + 1,
                                d[i][j - 1] + 1});
            // Two neighbouring letters swapped count as one edit on top of the prefixes before
            // both. For "hepl" and "help" at i = j = 4 this gives d[2][2] + 1 = 1, where two
            // replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

TEST(SpellingIndex, CutOffDistanceAgreesWithTheFullTable) {
    // The fixed seed makes a failure repeatable with the same standard library. Three letters and
    // lengths from 0 to 9 produce many repeats, swaps and empty texts, where a cut-off is easiest
    // to get wrong.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(0, 9), letter(0, 2);
    for (int round = 0; round < 5000; ++round) {
        std::string a, b;
        for (int i = length(rng); i > 0; --i)
            a += static_cast<char>('a' + letter(rng));
        for (int i = length(rng); i > 0; --i)
            b += static_cast<char>('a' + letter(rng));
        const std::int64_t full = fullDistance(a, b);
        for (std::int64_t limit : {0, 1, 2, 3}) {
            const auto expected = full <= limit ? std::optional<std::int64_t>(full) : std::nullopt;
            ASSERT_EQ(SpellingCorrection::distance(a, b, limit), expected)
                << a << " / " << b << " limit " << limit;
        }
    }
}

TEST(SpellingIndex, CandidateSearchFindsTheNearestWordOfTheVocabulary) {
    // Words of few letters share many letters, so candidates are set aside only by distance.
    std::mt19937 rng(11);
    // Picks 0 to 9 give a letter from a to f, 10 gives the digit 7 and 11 an apostrophe. All are
    // word characters, so each generated text stays a single word in the index.
    std::uniform_int_distribution<int> length(4, 9), letter(0, 5), digitOrQuote(0, 11);
    auto word = [&] {
        std::string w;
        for (int i = length(rng); i > 0; --i) {
            const int pick = digitOrQuote(rng);
            w += pick < 10 ? static_cast<char>('a' + letter(rng)) : (pick == 10 ? '7' : '\'');
        }
        return w;
    };
    std::vector<SpellingCorrection::Entry> entries;
    for (int i = 0; i < 400; ++i)
        entries.push_back({1, word()});
    const SpellingCorrection index(entries);
    for (int round = 0; round < 400; ++round) {
        const std::string typo = word();
        // Words of four to six characters may differ by one edit, longer ones by two. This must
        // match the allowance inside bestCandidate, or the scan below looks for something else.
        const std::int64_t allowed = typo.size() <= 6 ? 1 : 2;
        std::optional<std::int64_t> nearest;
        for (const auto& candidate : index.tokens()) {
            if (auto d = SpellingCorrection::distance(typo, candidate, allowed))
                nearest = std::min(nearest.value_or(*d), *d);
        }
        const auto found = index.bestCandidate(typo);
        ASSERT_EQ(found.has_value(), nearest.has_value()) << typo;
        if (found) {
            // Compares distances and not words, since several words may be equally near and the
            // choice among them depends on the signals.
            EXPECT_EQ(SpellingCorrection::distance(typo, *found, allowed), nearest) << typo;
        }
    }
}

TEST(SpellingIndex, CorrectsWholeTextsOrNothing) {
    auto index = headwords({"help", "world", "quick", "the", "card", "cart"});
    // Known words are kept, unknown ones replaced, and the result is joined with single blanks, so
    // "qick,   world!" loses its punctuation. There is no suggestion when every word is known or
    // when one unknown word has no candidate.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"hepl", "help"},
        {"qick wrld", "quick world"},
        {"the qick", "the quick"},
        {"the card", std::nullopt},  // nothing to correct
        {"teh qick", std::nullopt},  // a short unknown word spoils the whole suggestion
        {"carx", "card"},            // equal signals: the earlier word in sorted order
        {"qick,   world!", "quick world"},
        {"...", std::nullopt},
        {"", std::nullopt},
        {"zzzzzz", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(index.correction(text), expected) << text;
}

TEST(SpellingIndex, CandidateLengthsFollowTheAllowedDistance) {
    // A four-letter typo allows one edit, so lengths 3 to 5 can match. Both "abc" and "abcde" are
    // one edit from "abcd", and the shorter wins because it sorts first.
    auto index = headwords({"abc", "abcde", "abxdef"});
    EXPECT_EQ(index.bestCandidate("abcd"), "abc");         // 3 letters: one deletion
    EXPECT_EQ(index.bestCandidate("abxd"), std::nullopt);  // abxdef is two away and 6 long
    EXPECT_EQ(headwords({"abcde"}).bestCandidate("abxcd"), std::nullopt);
    auto longer = headwords({"abcde", "abcdefgxy", "abcdefghijk"});
    // Seven letters allow two edits, hence lengths 5 to 9. "abcde" and "abcdefgxy" are both two
    // away and again the earlier one wins, while "abcdefghijk" is out of reach.
    EXPECT_EQ(longer.bestCandidate("abcdefg"), "abcde");
    EXPECT_EQ(headwords({"abcdefgxy"}).bestCandidate("abcdefg"), "abcdefgxy");
    EXPECT_EQ(headwords({"abcdefghi"}).bestCandidate("abcdefg"), "abcdefghi");
    EXPECT_EQ(headwords({"abcdefghij"}).bestCandidate("abcdefg"), std::nullopt);
    EXPECT_EQ(headwords({"abc"}).bestCandidate("abd"), std::nullopt);  // never for three letters
}

TEST(SpellingIndex, CandidatesRankByDistanceFirstLetterHeadwordsTierOccurrences) {
    struct Case {
        const char* name;
        std::vector<SpellingCorrection::Entry> entries;
        const char* word;
        const char* expected;
    };
    // For "bart", both "cart" and "bark" are one edit away. "cart" has three entries to itself and
    // "bark" none, yet "bark" wins by its first letter. In the occurrences case "cart x" adds an
    // occurrence of "cart" but no headword, so that signal alone tips the choice.
    const Case cases[] = {
        {"smaller distance", {{1, "cart"}, {1, "cxrd"}, {1, "cxrd"}}, "cartt", "cart"},
        {"same first letter beats more headwords",
         {{1, "cart"}, {1, "cart"}, {1, "cart"}, {1, "bark x"}},
         "bart",
         "bark"},
        {"more headwords", {{1, "card"}, {1, "cart"}, {1, "cart"}}, "carx", "cart"},
        {"lower tier", {{2, "card"}, {1, "cart"}}, "carx", "cart"},
        {"more occurrences", {{1, "card"}, {1, "cart"}, {1, "cart x"}}, "carx", "cart"},
        {"all equal: sorted order", {{1, "cart"}, {1, "card"}}, "carx", "card"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vocabulary(c.entries).bestCandidate(c.word), c.expected) << c.name;
    }
    // A word in an English and a Māori gloss has the English tier.
    auto both = vocabulary({{3, "wai"}, {1, "wai"}});
    EXPECT_EQ(both.signals().at(0).tier, 1);
}

// Holds only the folder: the tests need the database location themselves, to change the file
// through a second connection while a store is open.
class SpellingStore : public ::testing::Test {
  protected:
    TempDir dir{"korvala-spelling"};
};

TEST_F(SpellingStore, CorrectsFromTheDictionaryGlossesAndKeepsTheIndexForTheStore) {
    const auto location = korvala::testing::installFixture(dir.path(), "dictionary-search");
    auto store = DictionaryStore::openingExistingAt(location);
    // The term is normalised first: trimmed and lowercased it becomes "strem", one missing letter
    // away from "stream".
    EXPECT_EQ(store->spellingCorrection("  Strem "), "stream");
    EXPECT_EQ(store->spellingCorrection("bnak acount"), "bank account");
    EXPECT_EQ(store->spellingCorrection("R\xC4\x93hiat"), "rehita");  // a Māori gloss, normalised
    EXPECT_EQ(store->spellingCorrection("stream"), std::nullopt);
    EXPECT_EQ(store->spellingCorrection("  "), std::nullopt);

    // Another writer changes the glosses: this store keeps its index, a new store sees the change.
    {
        // The index has been built by the calls above, so this change comes too late for the open
        // store. The inner scope ends the connection before the next lookup.
        auto writer = Database::open(location.databaseURL(), OpenMode::readWrite);
        writer->execute("UPDATE words SET gloss_normalized = 'zebra' WHERE id = 12");
    }
    // One letter short of "zebra", so the old index must know nothing near it, while the new store
    // further down builds from the changed row and finds it.
    EXPECT_EQ(store->spellingCorrection("zebr"), std::nullopt);
    EXPECT_EQ(store->spellingCorrection("strem"), "stream");
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->spellingCorrection("zebr"), "zebra");
}

// The same store object serves throughout, which is the point: a failure while building must leave
// nothing behind that blocks a later attempt.
TEST_F(SpellingStore, AFailedBuildIsRetriedAndAnEmptyTermBuildsNothing) {
    const DatabaseLocation location(dir / "Dictionary");
    std::filesystem::create_directories(location.directory());
    {
        auto db = Database::open(location.databaseURL(), OpenMode::readWriteCreate);
        db->executeScript(
            "CREATE TABLE words (id INTEGER PRIMARY KEY, gloss TEXT);"
            "INSERT INTO words VALUES (1, 'help');");
    }
    auto store = DictionaryStore::openingExistingAt(location);
    EXPECT_EQ(store->spellingCorrection(" \n"), std::nullopt);  // no statement, so no failure
    // The table lacks the normalised gloss columns, so the first term with a word in it makes the
    // build fail and the error reaches the caller.
    EXPECT_THROW(store->spellingCorrection("hepl"), korvala::platform::sql::SqliteError);
    {
        auto writer = Database::open(location.databaseURL(), OpenMode::readWrite);
        // Adds the columns the build needs. The minor and Māori ones stay NULL, so the build also
        // has to cope with rows that lack those glosses.
        writer->executeScript(
            "ALTER TABLE words ADD COLUMN gloss_normalized TEXT;"
            "ALTER TABLE words ADD COLUMN minor_normalized TEXT;"
            "ALTER TABLE words ADD COLUMN maori_normalized TEXT;"
            "UPDATE words SET gloss_normalized = 'help';");
    }
    EXPECT_EQ(store->spellingCorrection("hepl"), "help");
}

}  // namespace
