/*
 * Checks the user-data schema from three sides: its description in code, the SQLite tables a store
 * makes from it, and the rules it must meet to be mirrored through CloudKit. The table tests open
 * an in-memory store and ask SQLite itself about columns, defaults and indexes. The model tests
 * cover records built without a store: sorting, the challenge flag and identity. The last part
 * feeds small hand-built schemas to the rule check and compares its messages word for word.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TextForm.hpp"
#include "UserDataTestSupport.hpp"
#include "korvala/userdata/CloudKitCompatibility.hpp"
#include "korvala/userdata/PracticeResult.hpp"
#include "korvala/userdata/SignList.hpp"
#include "korvala/userdata/UserDataSchema.hpp"
#include "korvala/userdata/UserDataStore.hpp"
#include "korvala/userdata/ViewedSign.hpp"

namespace korvala::userdata {
namespace {

using platform::sql::Database;
using testing::utc;

TEST(UserDataSchema, ModelsAndEntitiesInOrderWithVersion) {
    const std::vector<RecordType> expected{RecordType::favouriteSign, RecordType::signList,
                                           RecordType::signListEntry, RecordType::practiceResult,
                                           RecordType::viewedSign};
    EXPECT_EQ(UserDataSchema::models(), expected);
    const Schema& schema = UserDataSchema::schema();
    ASSERT_EQ(schema.entities.size(), 5u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(schema.entities[i].name, recordTypeName(expected[i]));
    }
    EXPECT_EQ(schema.version, (SchemaVersion{1, 0, 0}));
    const auto* list = schema.entity("SignList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->relationships.size(), 1u);
    EXPECT_EQ(list->relationships[0].deleteRule, DeleteRule::cascade);
    EXPECT_EQ(list->relationships[0].inverseName, "list");
    EXPECT_EQ(&UserDataSchema::schema(), &schema);  // built once
}

TEST(UserDataSchema, DatabaseTablesFollowTheDescription) {
    auto store = UserDataStore::inMemory();
    store->readDatabase([](Database& db) {
        for (const auto& entity : UserDataSchema::schema().entities) {
            // Only attributes are looked up, so columns the description does not list as
            // attributes, such as id, do not fail the test.
            auto columns = db.fetchAll(
                "SELECT name, \"notnull\", dflt_value FROM pragma_table_info(?)", {entity.name});
            std::vector<std::string> names;
            for (const auto& c : columns)
                names.push_back(*c[0].text());
            for (const auto& a : entity.attributes) {
                auto it = std::find(names.begin(), names.end(), a.name);
                // A missing name has to stop the lambda here, because the next line turns the
                // iterator into an index, and end() would be out of range.
                ASSERT_NE(it, names.end()) << entity.name << "." << a.name;
                const auto& column = columns[static_cast<std::size_t>(it - names.begin())];
                EXPECT_EQ(column[1].integer(), 1) << a.name;
                // dflt_value is the default written as SQL text, so a default of 0 or '' is not
                // null here.
                EXPECT_FALSE(column[2].isNull()) << a.name << " has a default";
            }
            // Nothing is unique apart from the row identity.
            auto unique = db.fetchValue(
                "SELECT count(*) FROM pragma_index_list(?) WHERE \"unique\" = 1", {entity.name});
            // SQLite makes no separate index for an INTEGER PRIMARY KEY, so such a row id does not
            // count. A unique column would, and CloudKit mirroring allows no unique constraints.
            EXPECT_EQ(unique->integer(), 0) << entity.name;
        }
    });
}

TEST(UserDataSchema, SqlDefaultsGiveZeroEmptyNowAndAFreshUuid) {
    auto store = UserDataStore::inMemory();
    store->readDatabase([](Database& db) {
        const auto before = currentInstant();
        // Two lists are inserted to show that the uuid default runs for each row and does not give
        // one fixed value.
        db.execute("INSERT INTO \"SignList\" DEFAULT VALUES");
        db.execute("INSERT INTO \"SignList\" DEFAULT VALUES");
        db.execute("INSERT INTO \"PracticeResult\" DEFAULT VALUES");
        auto lists = db.fetchAll("SELECT uuid, name, dateCreated FROM SignList ORDER BY id");
        ASSERT_EQ(lists.size(), 2u);
        EXPECT_TRUE(
            korvala::testing::hasForm(*lists[0][0].text(), "XXXXXXXX-XXXX-4XXX-VXXX-XXXXXXXXXXXX"))
            << *lists[0][0].text();
        EXPECT_NE(*lists[0][0].text(), *lists[1][0].text());
        EXPECT_EQ(*lists[0][1].text(), "");
        // The date is set during the insert, a little after the earlier reading was taken, so the
        // two tick counts may differ by up to 5000.
        EXPECT_NEAR(static_cast<double>(*lists[0][2].integer()),
                    static_cast<double>(before.time_since_epoch().count()), 5000.0);
        auto result =
            db.fetchOne("SELECT signID, machineStars, scorer, challengeDay FROM PracticeResult");
        EXPECT_EQ((*result)[0].integer(), 0);
        EXPECT_EQ((*result)[1].integer(), 0);
        EXPECT_EQ((*result)[2].text(), "");
        EXPECT_EQ((*result)[3].text(), "");
    });
}

TEST(SignListModel, SignsSortStablyByOrderAndLeaveEntriesAlone) {
    SignList list("Animals", utc(2026, 1, 1), Uuid::random());
    EXPECT_TRUE(list.signs().empty());
    auto entry = [](std::int64_t sign, std::int64_t order, std::int64_t row) {
        SignListEntry e(sign, order);
        e.id.row = row;
        return e;
    };
    // Signs 12 and 13 share order 1 and keep the order in which they stand in entries, giving 11,
    // 12, 13, 10.
    list.entries = {entry(10, 2, 1), entry(11, 0, 2), entry(12, 1, 3), entry(13, 1, 4)};
    std::vector<std::int64_t> signs;
    for (const auto& e : list.signs())
        signs.push_back(e.signID);
    EXPECT_EQ(signs, (std::vector<std::int64_t>{11, 12, 13, 10}));
    // Sorting works on a copy: the first entry is still sign 10, with order 2.
    EXPECT_EQ(list.entries.front().signID, 10);
    EXPECT_FALSE(SignListEntry(1, 0).list.has_value());
}

// The text need not be a date; only the empty string means no challenge.
TEST(PracticeResultModel, IsChallengeWhenTheDayHasAnyText) {
    for (const auto& [day, expected] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"2026-12-18", true}, {"not a date", true}}) {
        PracticeResult r(1, 0, 0, 0, "", utc(2026, 1, 1), day);
        EXPECT_EQ(r.isChallenge(), expected) << day;
    }
}

// Records a and b agree in sign and date but have different rows, so they differ; a and c differ
// in sign and date but share row 1, so they are equal.
TEST(RecordIdentity, EqualityGoesByPersistentIdentityAlone) {
    FavouriteSign a(7, utc(2026, 1, 1)), b(7, utc(2026, 1, 1));
    a.id.row = 1;
    b.id.row = 2;
    EXPECT_NE(a, b);
    FavouriteSign c(8, utc(2027, 1, 1));
    c.id.row = 1;
    EXPECT_EQ(a, c);

    // Records never inserted are each their own record, and name no stored row.
    const FavouriteSign d(7, utc(2026, 1, 1)), e(7, utc(2026, 1, 1));
    EXPECT_NE(d, e);
    EXPECT_FALSE(d.id.isStored());
    // An unsaved record still has an identity, which a copy carries along, so these two are equal
    // although d and e, with the same fields, are not.
    const FavouriteSign copy = d;
    EXPECT_EQ(copy, d);
    EXPECT_NE(SignList("x", utc(2026, 1, 1), Uuid()), SignList("x", utc(2026, 1, 1), Uuid()));
    EXPECT_NE(SignListEntry(1, 0), SignListEntry(1, 0));
    EXPECT_NE(ViewedSign(1, utc(2026, 1, 1)), ViewedSign(1, utc(2026, 1, 1)));
}

// ---- The mirroring-rules check ----

AttributeDescription attr(std::string name, bool optional, bool defaulted, bool unique) {
    AttributeDescription a;
    a.name = std::move(name);
    a.isOptional = optional;
    if (defaulted)
        a.defaultValue = DefaultValue{};
    a.isUnique = unique;
    return a;
}

RelationshipDescription rel(std::string name, bool optional, bool inverse) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.isOptional = optional;
    // No relationship in the cases below is called "other", yet A.t gets no message about its
    // inverse, so the check is content that one is named.
    if (inverse)
        r.inverseName = "other";
    return r;
}

// Entities are taken in schema order, not by name, which is why B comes before A in the last case.
// Within an entity attributes come first, and one that breaks two rules gives two messages. An
// empty list means no rule is broken.
TEST(CloudKitCompatibility, ReportsEachBrokenRuleInOrder) {
    struct Case {
        const char* name;
        Schema schema;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"the user-data schema", UserDataSchema::schema(), {}},
        {"no entities", Schema{}, {}},
        {"optional or defaulted attributes pass",
         Schema{{{"A", {attr("x", true, false, false), attr("y", false, true, false)}, {}}}, {}},
         {}},
        {"required, undefaulted and unique gives two texts, in that order",
         Schema{{{"A", {attr("x", false, false, true)}, {}}}, {}},
         {"A.x is neither optional nor defaulted", "A.x is marked unique"}},
        {"non-optional relationship without inverse gives two texts",
         Schema{{{"A", {}, {rel("r", false, false)}}}, {}},
         {"A.r is a non-optional relationship", "A.r has no inverse"}},
        {"attribute texts before relationship texts, entities in schema order",
         Schema{{{"B", {attr("b", false, true, true)}, {rel("s", true, false)}},
                 {"A", {attr("a", false, false, false)}, {rel("t", false, true)}}},
                {}},
         {"B.b is marked unique", "B.s has no inverse", "A.a is neither optional nor defaulted",
          "A.t is a non-optional relationship"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudKitCompatibility::violations(c.schema), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korvala::userdata
