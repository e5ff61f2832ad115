// Sign, summary and facet records decoded from real result rows.
#include <gtest/gtest.h>

#include "RecordDecoding.hpp"

#include "korvala/data/Handshape.hpp"
#include "korvala/data/Sign.hpp"
#include "korvala/data/SignLocation.hpp"
#include "korvala/data/SignSummary.hpp"
#include "korvala/data/Topic.hpp"

using namespace korvala::data;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::platform::sql::Row;

namespace {

// One in-memory database serves all calls, since the selects name no table and leave nothing
// behind. A select without FROM or WHERE gives exactly one row, so the result can be dereferenced.
// The column aliases matter: fromRow finds its values by name.
Row rowOf(const std::string& select) {
    static auto db = Database::open(":memory:", OpenMode::readWriteCreate);
    return *db->fetchOne("SELECT " + select);
}

}  // namespace

TEST(SignRecord, EmptyAndOddValuesTakeTheirAbsentValues) {
    const auto s =
        Sign::fromRow(rowOf("NULL AS id, '  ' AS gloss, '' AS minor, 5 AS maori, x'00' AS picture, "
                            "'not a url' AS video, "
                            "'1.1.1' AS handshape, NULL AS location, ' 04 - chin ' AS "
                            "location_identifier, '' AS variant_number, "
                            "'adults; ; youth;' AS age_groups, '1' AS contains_numbers, 2 AS "
                            "is_directional, ' 1 ' AS is_fingerspelling, "
                            "'yes' AS is_locatable, 1.0 AS one_or_two_handed, 0 AS "
                            "inflection_manner_and_degree, NULL AS inflection_plural, "
                            "-1 AS inflection_temporal, char(10) AS hint, ' related ' AS "
                            "related_to, 'obscene' AS usage, "
                            "NULL AS usage_notes, 'noun;verb' AS word_classes"));
    // Only the fields set below may differ from a default Sign. Blank text, the blob x'00' and
    // 'not a url' count as absent, while the integer 5 is taken as the text "5".
    Sign expected;
    expected.maoriGloss = "5";
    expected.handshape = "1.1.1";
    expected.locationIdentifier = "04 - chin";
    // 'adults; ; youth;' splits at the semicolons and the blank pieces are dropped, which leaves
    // two.
    expected.ageGroups = {"adults", "youth"};
    // A flag is true for 1 in the forms '1', ' 1 ' and 1.0. The values 2, 'yes' and -1 leave the
    // default, so it isn't a test for non-zero.
    expected.containsNumbers = true;
    expected.isFingerspelling = true;
    expected.allowsOneOrTwoHands = true;
    expected.relatedTo = "related";
    expected.usage = {"obscene"};
    expected.wordClasses = {"noun", "verb"};
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.locationCode(), "04");
}

TEST(SignRecord, VariantNumberForms) {
    // Text has to be a whole integer once trimmed, so ' 3 ' gives 3 and '2.5' gives nothing. A
    // real number loses its fraction instead: 2.9 gives 2.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"''", std::nullopt}, {"' 3 '", 3},           {"'2.5'", std::nullopt},
        {"2.9", 2},           {"NULL", std::nullopt}, {"4", 4},
    };
    for (const auto& [sql, expected] : cases) {
        EXPECT_EQ(Sign::fromRow(rowOf(sql + " AS variant_number")).variantNumber, expected) << sql;
    }
}

TEST(SignRecord, LocationCodesOfSignAndSummary) {
    struct Case {
        const char* identifier;
        std::optional<std::string> signCode;
        std::optional<std::string> summaryCode;
    };
    // The two codes come from the same text by different rules. The sign's code is the leading
    // number, the summary's the first two characters, so '5 - hand' gives "5" for one and "5 "
    // with its space for the other, and 'Ab - side' gives a code only for the summary.
    const std::vector<Case> cases = {
        {"'04 - chin'", "04", "04"},
        {"'5 - hand'", "5", "5 "},
        {"'Ab - side'", std::nullopt, "Ab"},
        {"'7'", "7", "7"},
        {"'١٢ - x'", "١٢", "١٢"},  // other numerals count as numbers for the sign's code
        {"'  '", std::nullopt, std::nullopt},
        {"NULL", std::nullopt, std::nullopt},
        {"'e\u0301x - y'", std::nullopt, "e\u0301x"},           // characters, not code points
        {"'a' || char(13, 10) || 'b'", std::nullopt, "a\r\n"},  // CR LF is one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(Sign::fromRow(rowOf(std::string(c.identifier) + " AS location_identifier"))
                      .locationCode(),
                  c.signCode);
        EXPECT_EQ(SignSummary::fromRow(rowOf(std::string(c.identifier) + " AS location_identifier"))
                      .locationCode,
                  c.summaryCode);
    }
}

TEST(SignSummaryRecord, ReadsItsSevenColumns) {
    EXPECT_EQ(
        SignSummary::fromRow(rowOf(
            "'12' AS id, ' tea ' AS gloss, NULL AS minor, 'tī' AS maori, 'tea.png' AS picture, "
            "'04 - chin' AS location_identifier, NULL AS precedence")),
        (SignSummary{12, "tea", std::nullopt, "tī", "tea.png", "04", 0}));
    // Columns that the select leaves out are read as absent, not as an error.
    EXPECT_EQ(SignSummary::fromRow(rowOf("3 AS id, 'x' AS gloss, 2 AS precedence")).precedence, 2);

    // Read in place from a running statement, by position, the same summary comes out.
    auto db = korvala::platform::sql::Database::open(
        ":memory:", korvala::platform::sql::OpenMode::readWriteCreate);
    // The positional reader ignores the aliases, so the order here has to be id, gloss, minor,
    // maori, picture, location_identifier, precedence. The aliases are there for fromRow, which
    // reads the same select below.
    const std::string select =
        "SELECT '12' AS id, ' tea ' AS gloss, NULL AS minor, 'tÄ«' AS maori, 'tea.png' AS "
        "picture, 'e\u0301x - y' AS location_identifier, NULL AS precedence";
    auto statement = db->prepareStatement(select);
    std::vector<SignSummary> read;
    statement.forEach({}, [&](const korvala::platform::sql::Cursor& cursor) {
        read.push_back(summaryFromColumns(cursor));
        return true;
    });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], SignSummary::fromRow(*db->fetchOne(select)));
    EXPECT_EQ(read[0].locationCode, "e\u0301x");
}

TEST(RecordEquality, IdentityDiffersFromEquality) {
    const Handshape a{"1.1.1", 3}, b{"1.1.1", 4};
    // id() is the code alone, while equality and hash also take in the count: 3 against 4 makes
    // two different values with one identity.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<Handshape>{}(a), std::hash<Handshape>{}(b));
    Sign s1, s2;
    s1.id = s2.id = 5;
    s2.usage = {"rare"};
    EXPECT_NE(s1, s2);
    EXPECT_EQ(std::hash<Sign>{}(s1), std::hash<Sign>{}(Sign(s1)));
}

TEST(FacetRecords, RowsAndGroups) {
    EXPECT_EQ(Topic::fromRow(rowOf("'Animals' AS name, NULL AS sign_count")),
              (Topic{"Animals", 0}));
    EXPECT_EQ(Topic::fromRow(rowOf("NULL AS name, '4' AS sign_count")), (Topic{"", 4}));
    EXPECT_EQ(SignLocation::fromRow(rowOf("'04' AS code, 'chin' AS name, 3 AS sign_count")),
              (SignLocation{"04", "chin", 3}));
    EXPECT_EQ(SignLocation::fromRow(rowOf("'5 ' AS code, NULL AS name, NULL AS sign_count")),
              (SignLocation{"5", "", 0}));
    EXPECT_EQ(Handshape::fromRow(rowOf("NULL AS code, 2 AS sign_count")), (Handshape{"", 2}));

    // The group is the text before the first dot, or the whole code if there is none. The filter
    // adds a dot, so "1." fits the start of 1.1.1 and 1.10.1 but not of 12.
    const std::vector<std::tuple<std::string, std::string, std::string>> groups = {
        {"1.1.1", "1", "1."}, {"1.10.1", "1", "1."}, {"12", "12", "12."},
        {".5", "", "."},      {"", "", "."},         {"a\u0301.b", "a\u0301", "a\u0301."},
    };
    for (const auto& [code, group, filter] : groups) {
        const Handshape h{code, 1};
        EXPECT_EQ(h.group(), group) << code;
        EXPECT_EQ(h.groupFilter(), filter) << code;
    }
}
