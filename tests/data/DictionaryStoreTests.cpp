// The dictionary store on the main fixture: opening, lookups, safe-for-work and the id set.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/data/DictionaryStore.hpp"

using namespace korvala::data;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::testing::TempDir;

namespace {

// Readwrite-create mode lets a test start from a path where no file exists yet, but SQLite does
// not make missing parent directories, so callers create those first. Each caller uses the
// returned pointer inside a single statement, so its reference is released before the store opens
// the same path.
std::shared_ptr<Database> openWritable(const std::filesystem::path& file) {
    return Database::open(file, OpenMode::readWriteCreate);
}

}  // namespace

// The version is compared with the fixture's own constant, while the count of 14 is written out
// here and again in the cache tests. The fixture's ids run from 1 to 14, and several tests rely on
// 0, 15, 77 and 999 being unused, so a sign added to the fixture means revisiting those numbers.
TEST(DictionaryStoreOpening, OpensTheInstalledFixtureWithItsVersion) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    EXPECT_EQ(store->dataVersion(), korvala::testing::mainDictionaryVersion);
    EXPECT_EQ(store->signCount(), 14);
}

TEST(DictionaryStoreOpening, MissingFileIsNotInstalledWithTheFilePath) {
    // The blanks in the directory name end up in the database path, so the message check further
    // down shows that the path is reported as it stands, without being cut or escaped at a space.
    TempDir dir("korvala test with space");
    // The directory exists and only the database file is absent. The case with no directory at all
    // comes at the end of the test.
    std::filesystem::create_directories(dir / "Dictionary");
    const DatabaseLocation location(dir / "Dictionary");
    try {
        DictionaryStore::openingExistingAt(location);
        // FAIL() returns from the test function instead of throwing, so the catch block below
        // cannot swallow it.
        FAIL() << "expected notInstalled";
    } catch (const DictionaryStoreError& error) {
        EXPECT_EQ(error, DictionaryStoreError::notInstalled(dir / "Dictionary" / "nzsl.db"));
        EXPECT_EQ(error.message(), "No dictionary is installed at " +
                                       (dir / "Dictionary" / "nzsl.db").string() +
                                       ". Open the app once first.");
        EXPECT_NE(error.message().find("with space"), std::string::npos);
    }
    // Nothing was created.
    EXPECT_FALSE(std::filesystem::exists(dir / "Dictionary" / "nzsl.db"));
    // With the directory missing too, the error type stays the same, and opening must not create
    // the directory as a side effect.
    EXPECT_THROW(DictionaryStore::openingExistingAt(DatabaseLocation(dir / "absent")),
                 DictionaryStoreError);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(DictionaryStoreOpening, BadFilesGiveClearErrors) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool unusable;  // DictionaryStoreError "no signs"; otherwise the database layer's error
    };
    // The cases fail at different depths. The text file has no SQLite header. SQLite accepts a
    // zero-byte file as an empty database, so the empty file only fails once the words table is
    // needed, just like the file that holds nothing but topics. Those three surface as
    // SqliteError. Only the last case has a table that can be queried.
    const std::vector<Case> cases = {
        {"text file",
         [](const auto& f) {
             korvala::platform::files::writeAtomically(f, "not a database at all\n");
         },
         false},
        {"empty file", [](const auto& f) { korvala::platform::files::writeAtomically(f, ""); },
         false},
        {"no words table",
         [](const auto& f) { openWritable(f)->execute("CREATE TABLE topics (name TEXT)"); }, false},
        {"empty words table",
         [](const auto& f) {
             // Both columns exist, so reading ids succeeds and yields no rows. SQLite has nothing
             // to complain about, and the store itself has to turn zero signs into an error while
             // opening.
             openWritable(f)->execute("CREATE TABLE words (id INTEGER, gloss TEXT)");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps a database left by one case from being opened by the
        // next.
        TempDir dir;
        const DatabaseLocation location(dir / "Dictionary");
        // This has to come before make(), which writes a file into the directory.
        std::filesystem::create_directories(location.directory());
        c.make(location.databaseURL());
        if (c.unusable) {
            try {
                DictionaryStore::openingExistingAt(location);
                // ADD_FAILURE() records the failure and carries on, so the remaining cases still
                // run. FAIL() would leave the whole test at the first bad case.
                ADD_FAILURE() << "expected unusableDatabase";
            } catch (const DictionaryStoreError& error) {
                EXPECT_EQ(error, DictionaryStoreError::unusableDatabase("no signs"));
                EXPECT_EQ(error.message(), "The dictionary database is unusable: no signs");
            }
        } else {
            EXPECT_THROW(DictionaryStore::openingExistingAt(location),
                         korvala::platform::sql::SqliteError);
        }
    }
}

// SQLite reports a user_version of 0 for a database that has not set one, and the store passes
// that on rather than refusing the file. The single row is needed because a words table without
// signs is rejected at opening. The table has only id and gloss, so opening must not depend on the
// other columns.
TEST(DictionaryStoreOpening, NoUserVersionOpensAsVersionZero) {
    TempDir dir;
    const DatabaseLocation location(dir / "Dictionary");
    std::filesystem::create_directories(location.directory());
    openWritable(location.databaseURL())
        ->executeScript(
            "CREATE TABLE words (id INTEGER, gloss TEXT); INSERT INTO words VALUES (1, 'a')");
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->dataVersion(), 0);
}

TEST(DictionaryStoreLookups, SignById) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    auto hello = store->sign(1);
    // ASSERT stops the test here if the sign is missing, since the lines below dereference the
    // result.
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->gloss, "hello");
    EXPECT_EQ(hello->maoriGloss, "kia ora");
    EXPECT_EQ(hello->minorGloss, "hi; greetings");
    EXPECT_EQ(hello->ageGroups, (std::vector<std::string>{"adults", "youth"}));
    EXPECT_TRUE(hello->allowsOneOrTwoHands);
    EXPECT_EQ(hello->locationCode(), "01");
    EXPECT_EQ(hello->videoURL, "https://media.example.test/hello.mp4");
    // An unknown id gives an empty result, not an exception.
    EXPECT_FALSE(store->sign(424242));
}

TEST(DictionaryStoreLookups, SummariesOfAListOfIds) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    EXPECT_TRUE(store->summaries({}).empty());

    // The repeated 2 collapses into one entry and the unknown 999 is left out without an error, so
    // three requested ids give a map of size 1. Callers cannot assume one entry for each id they
    // passed.
    const auto found = store->summaries({2, 2, 999});
    ASSERT_EQ(found.size(), 1u);
    const auto& tea = found.at(2);
    EXPECT_EQ(tea, (SignSummary{2, "tea", std::nullopt, "tī", "tea-2.png", "04", 0}));

    // The summary's code is the identifier's first two characters, blank included.
    const auto codes = store->summaries({10, 11, 8});
    // The trailing blank is part of the code here, although locations() lists a code "5" without
    // one. Comparing the two directly would not match.
    EXPECT_EQ(codes.at(10).locationCode, "5 ");
    EXPECT_EQ(codes.at(11).locationCode, "Ab");
    EXPECT_EQ(codes.at(8).locationCode, std::nullopt);
}

TEST(DictionaryStoreLookups, SummariesOfMoreIdsThanOneStatementMayBind) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    // Far more ids than SQLite's default bound-variable limit, with the real ones at the end.
    std::vector<std::int64_t> ids(70000);
    // This fills in 100 to 70099, well clear of the fixture's 1 to 14, so only the two ids
    // appended afterwards can match. SQLite's default limit is 32766 variables, so the 70002 ids
    // cannot go into one statement with a variable each. A lookup that dropped the tail of the
    // list would find nothing.
    std::iota(ids.begin(), ids.end(), 100);
    ids.push_back(1);
    ids.push_back(14);
    const auto found = store->summaries(ids);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.contains(1));
    EXPECT_TRUE(found.contains(14));
}

TEST(DictionaryStoreLookups, ContainsAndCount) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    EXPECT_TRUE(store->contains(1));
    EXPECT_TRUE(store->contains(14));
    // 0 and 15 sit directly outside the fixture's range of 1 to 14, which catches an answer based
    // on a range that is off by one.
    EXPECT_FALSE(store->contains(0));
    EXPECT_FALSE(store->contains(15));
}

TEST(DictionaryStoreSafeForWork, UsageAndTopicRules) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    // A usage text may hold several labels separated by semicolons, and one bad label is enough to
    // exclude the sign. Topic membership excludes a sign independently of its usage. An unknown id
    // counts as not safe, so a caller that skips the existence check errs on the strict side.
    const std::vector<std::pair<std::int64_t, bool>> cases = {
        {1, true},     // no usage
        {2, true},     // empty usage
        {4, false},    // obscene
        {5, false},    // vulgar; obscene
        {9, false},    // Obscene, any case
        {6, false},    // in "Sex and sexuality"
        {12, true},    // other usage labels
        {999, false},  // no such sign
    };
    for (const auto& [id, safe] : cases) {
        EXPECT_EQ(store->isSafeForWork(id), safe) << "sign " << id;
    }
    // The bulk query must agree with the single checks above: 14 signs minus 4, 5, 6 and 9 leaves
    // these ten ids.
    const auto ids = store->safeForWorkSignIDs();
    EXPECT_EQ(ids, (DictionaryStore::SignIDSet{1, 2, 3, 7, 8, 10, 11, 12, 13, 14}));
}

TEST(DictionaryStoreCaches, IdSetIsKeptAfterTheFileIsReplaced) {
    TempDir dir;
    const auto location = korvala::testing::installFixture(dir.path());
    auto store = DictionaryStore::openingExistingAt(location);
    // This call loads the id set that the later checks depend on. Opening alone does not load it,
    // as the next test shows by breaking the table between opening and the first count.
    EXPECT_EQ(store->signCount(), 14);
    // Replace the installed file with a one-sign dictionary.
    const auto other = dir / "other.db";
    // The replacement is built under another name and then renamed over the installed file, so the
    // database path does not point at a half-written dictionary in between.
    openWritable(other)->executeScript(
        "CREATE TABLE words (id INTEGER, gloss TEXT); INSERT INTO words VALUES (77, 'x')");
    std::filesystem::rename(other, location.databaseURL());
    // The old count and the old ids stay in force together: 1 is still known and 77 is not,
    // although the file at that path now holds only 77.
    EXPECT_EQ(store->signCount(), 14);
    EXPECT_TRUE(store->contains(1));
    EXPECT_FALSE(store->contains(77));
    // The id set belongs to one store object. A second store opened on the same location reads the
    // new file and sees its single sign.
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->signCount(), 1);
}

TEST(DictionaryStoreCaches, FailedIdLoadLeavesTheCacheAbsentAndIsRetried) {
    TempDir dir;
    const auto location = korvala::testing::installFixture(dir.path());
    auto store = DictionaryStore::openingExistingAt(location);
    auto writer = Database::open(location.databaseURL(), OpenMode::readWrite);
    // The real rows move to words_kept and a words table without an id column takes their place,
    // so a query for ids fails with an SQL error instead of returning nothing. This must run
    // before the first signCount(), because a loaded id set would answer 14 without touching the
    // table.
    writer->executeScript(
        "ALTER TABLE words RENAME TO words_kept; CREATE TABLE words (gloss TEXT)");
    EXPECT_THROW(store->signCount(), korvala::platform::sql::SqliteError);
    // Examples fail as well, rather than coming back with their references quietly turned into
    // plain text for want of an id set.
    EXPECT_THROW(store->examples(2), korvala::platform::sql::SqliteError);
    // Other operations still work on the same store.
    EXPECT_EQ(store->topics().size(), 5u);
    writer->executeScript("DROP TABLE words; ALTER TABLE words_kept RENAME TO words");
    EXPECT_EQ(store->signCount(), 14);
}

// Each list is in order of its name or code. For locations that is text order, so "05" and "5"
// remain separate entries with "5" after "05". The handshape counts add up to 11 for 14 signs,
// because signs without a usable code are not counted anywhere.
TEST(DictionaryStoreFacets, TopicsHandshapesAndLocations) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    // A topic with no signs, such as "Weather", is still listed with a count of 0.
    EXPECT_EQ(store->topics(), (std::vector<Topic>{{"Food and drink", 4},
                                                   {"Greetings", 1},
                                                   {"Numbers", 1},
                                                   {"Sex and sexuality", 1},
                                                   {"Weather", 0}}));
    // Empty and blank-only codes are not listed.
    EXPECT_EQ(store->handshapes(), (std::vector<Handshape>{{"1", 1},
                                                           {"1.1.1", 2},
                                                           {"1.1.2", 2},
                                                           {"1.10.1", 1},
                                                           {"2.1.1", 2},
                                                           {"3.2.1", 1},
                                                           {"5.1.1", 1},
                                                           {"6.1.1", 1}}));
    // Code 04 has the names "chin" and "chin area": the name is chosen the same way every time.
    EXPECT_EQ(store->locations(), (std::vector<SignLocation>{{"01", "in front of body", 3},
                                                             {"03", "cheek", 1},
                                                             {"04", "chin", 3},
                                                             {"05", "mouth", 3},
                                                             {"5", "hand", 1},
                                                             {"Ab", "side", 1}}));
}

TEST(DictionaryStoreExamples, OrderedWithoutEmptySentences) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    const auto examples = store->examples(2);
    std::vector<std::int64_t> orders;
    for (const auto& e : examples)
        orders.push_back(e.displayOrder);
    // Display orders sort as numbers. As text, 10 would come before 2 and give 0, 10, 2. The token
    // check below takes the last example, so it relies on 10 being at the end.
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 2, 10}));
    // A reference to a sign that is not in the dictionary is plain text.
    EXPECT_EQ(examples.back().tokens,
              (std::vector<ExampleToken>{
                  ExampleToken::reference("I", 1), ExampleToken::text("drink"),
                  ExampleToken::reference("tea", 2), ExampleToken::text("morning")}));
    // An unknown sign gives an empty list, the same as a sign that has no examples.
    EXPECT_TRUE(store->examples(999).empty());
}

TEST(DictionaryStoreExamples, PracticeExamplesNeedSentenceTranslationAndVideo) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    // Reduces examples to sorted pairs of sign id and display order, so the checks cover which
    // examples are chosen and how often, but not the order in which practiceExamples returns them.
    auto ids = [](const std::vector<SignExample>& examples) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& e : examples)
            out.emplace_back(e.signID, e.displayOrder);
        std::sort(out.begin(), out.end());
        return out;
    };
    using P = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // No topic means no filter. Sign 2 also has an example with display order 0, which examples(2)
    // lists, but it does not qualify for practice.
    EXPECT_EQ(ids(store->practiceExamples(std::nullopt)), (P{{1, 1}, {2, 2}, {2, 10}, {3, 2}}));
    // Sign 2 is in "Food and drink" twice; each of its examples is still listed once.
    EXPECT_EQ(ids(store->practiceExamples("Food and drink")), (P{{2, 2}, {2, 10}, {3, 2}}));
    EXPECT_EQ(ids(store->practiceExamples("Greetings")), (P{{1, 1}}));
    // "Weather" exists but has no signs. The lower-case name below matches no topic, so topic
    // names are compared with their case.
    EXPECT_TRUE(store->practiceExamples("Weather").empty());
    EXPECT_TRUE(store->practiceExamples("food and drink").empty());
}

TEST(DictionaryStoreVideos, MovieFilesByTypeThenOrder) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path());
    // Extensions match in either case, so .MP4 and .MOV are kept next to .mp4 and .mov. The
    // address ending in "?token=a.b" has a dot in its query, so taking whatever follows the last
    // dot would read the extension as "b" and lose the video.
    const auto videos = store->videos(2);
    std::vector<std::string> urls;
    for (const auto& v : videos)
        urls.push_back(v.url);
    // Types sort as text ("finalexample10" before "finalexample2"); .webm is left out, and the
    // extension is the path's, whatever query or fragment follows it.
    EXPECT_EQ(urls, (std::vector<std::string>{"https://media.example.test/tea-ex10.MP4",
                                              "https://media.example.test/tea-ex2.mov",
                                              "https://media.example.test/tea-ex4.mp4?token=a.b",
                                              "https://media.example.test/tea-ex6.MOV#t=2",
                                              "https://media.example.test/tea.mp4",
                                              "https://media.example.test/tea-validation.mp4"}));
    // The kind carries the parsed number 10, although the sorting used the type's text. Positions
    // 0, 4 and 5 follow from the list above: four examples, then main, then validation.
    EXPECT_EQ(videos.front().kind, SignVideo::Kind::example(10));
    EXPECT_EQ(videos[4].kind, SignVideo::Kind::main());
    EXPECT_EQ(videos.back().kind, SignVideo::Kind::validation());
}

TEST(DictionaryStoreOddStorage, IdsFoundWhateverTheirStorageClass) {
    TempDir dir;
    auto store = korvala::testing::openFixtureStore(dir.path(), "dictionary-odd-storage");
    // '1', 2 and '3' are ids; 'abc', '' and ' 5' are not decimal integer texts, and the REAL
    // 4.0 reads as the text "4.0", so it is left out of the id set too.
    EXPECT_EQ(store->signCount(), 3);
    EXPECT_TRUE(store->contains(1));
    EXPECT_TRUE(store->contains(2));
    EXPECT_TRUE(store->contains(3));
    // The text ' 5' is not trimmed into an id, so the blank keeps it out of the set.
    EXPECT_FALSE(store->contains(5));

    const auto one = store->sign(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->gloss, "text id");
    // SQLite turns a REAL 3.0 into the text "3.0" and not "3", so numbers read through text fields
    // keep their decimal part.
    EXPECT_EQ(one->maoriGloss, "3.0");
    EXPECT_EQ(one->handshape, "1.5");
    EXPECT_EQ(one->variantNumber, 2);
    EXPECT_TRUE(one->containsNumbers);
    EXPECT_TRUE(one->isDirectional);
    const auto two = store->sign(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->maoriGloss, std::nullopt);
    EXPECT_EQ(two->variantNumber, 7);
    EXPECT_TRUE(two->isDirectional);
    const auto three = store->sign(3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->gloss, "");
    EXPECT_EQ(three->variantNumber, -3);
    EXPECT_FALSE(three->containsNumbers);
    EXPECT_FALSE(three->isDirectional);
    // The set holds exactly 1, 2 and 3, so 4 is not in it, yet a direct lookup finds the row. The
    // count and contains() can therefore be stricter than sign().
    const auto four = store->sign(4);
    ASSERT_TRUE(four) << "a REAL id is found by its integer text";
    EXPECT_EQ(four->id, 4);
    // A 64-bit integer ends near 9.2e18, so 1e300 gives no value instead of a clamped or wrapped
    // one.
    EXPECT_EQ(four->variantNumber, std::nullopt) << "1e300 does not fit";

    // Summaries behave like sign() and include 4, which makes four entries against a signCount()
    // of 3.
    const auto summaries = store->summaries({1, 2, 3, 4});
    EXPECT_EQ(summaries.size(), 4u);
    EXPECT_EQ(summaries.at(1).gloss, "text id");

    const auto examples = store->examples(1);
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].displayOrder, 1);
    EXPECT_EQ(examples[0].glossedSentence, "") << "a BLOB sentence reads as empty";
    EXPECT_EQ(examples[1].displayOrder, 2);
    EXPECT_EQ(examples[1].tokens,
              (std::vector<ExampleToken>{ExampleToken::reference("text id", 1),
                                         ExampleToken::reference("integer id", 2)}));
    EXPECT_EQ(store->examples(2).at(0).translation, "42");
    EXPECT_EQ(store->videos(1).at(0).filename, "12");
    EXPECT_EQ(store->videos(2).size(), 1u);

    EXPECT_TRUE(store->isSafeForWork(1));
    EXPECT_FALSE(store->isSafeForWork(2));
    EXPECT_FALSE(store->isSafeForWork(3));
    // The safe set agrees with the three single checks above and also leaves out 4, the id that
    // the id set does not hold.
    EXPECT_EQ(store->safeForWorkSignIDs(), (DictionaryStore::SignIDSet{1}));
    EXPECT_EQ(store->practiceExamples("Things").size(), 3u);
}
