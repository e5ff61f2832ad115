// Credit texts and the shipped sample dictionary found through the module's resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "ColumnRules.hpp"
#include "TempDir.hpp"
#include "korvala/data/Attribution.hpp"
#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Sqlite.hpp"

using namespace korvala::data;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;

namespace {

// Counts overlapping matches, because the search resumes one character after each hit: "aa" occurs
// twice in "aaa". An empty part matches at each position including the end, so it gives 3 for
// "ab".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(Attribution, CreditTexts) {
    EXPECT_EQ(Attribution::workTitle(), "New Zealand Sign Language Dictionary");
    EXPECT_EQ(Attribution::licenceName(),
              "Creative Commons Attribution-NonCommercial-ShareAlike 4.0 International (CC "
              "BY-NC-SA 4.0)");
    EXPECT_EQ(Attribution::modificationNotice(),
              "Entry content is unmodified. The dataset has been reformatted and indexed for "
              "offline use in this app.");
    EXPECT_EQ(Attribution::licenceURL(), "https://creativecommons.org/licenses/by-nc-sa/4.0/");
    EXPECT_TRUE(Attribution::sourceURL().starts_with("https://"));
    EXPECT_NE(Attribution::sourceURL().back(), '/');

    // Built from the accessors, so a change of title or creator must reach the short credit too.
    EXPECT_EQ(Attribution::shortCredit(),
              Attribution::workTitle() + " © " + Attribution::creator() + ". CC BY-NC-SA 4.0.");
    EXPECT_EQ(occurrences(Attribution::shortCredit(), Attribution::creator()), 1u);

    const auto& notices = Attribution::thirdPartyNotices();
    // The notices are checked at their start, their joints and their end: a second holder follows
    // "; © ", and the creator's name closes a paragraph just before one that begins with "From ".
    EXPECT_TRUE(notices.starts_with("Handshape and location diagrams\n©"));
    EXPECT_NE(notices.find("; © "), std::string::npos);
    EXPECT_NE(notices.find(Attribution::creator() + "\n\nFrom "), std::string::npos);
    EXPECT_TRUE(notices.ends_with(", used under the MIT licence."));

    const auto& full = Attribution::fullCredit();
    // One mention comes from the credit's own head and one from the notices appended to it.
    EXPECT_EQ(occurrences(full, Attribution::creator()), 2u);
    // The head ends with its own blank line, so the notices follow without a further separator.
    // The comparison is exact, down to the line breaks.
    const std::string expectedStart =
        Attribution::workTitle() + "\n© " + Attribution::creator() +
        "\n\nSource: " + Attribution::sourceURL() + "\nLicence: " + Attribution::licenceName() +
        "\n" + Attribution::licenceURL() + "\n\n" + Attribution::modificationNotice() +
        "\n\nFree, with no ads, in-app purchases or subscriptions.\n\n";
    EXPECT_EQ(full, expectedStart + notices);
}

TEST(BundledDatabase, TheShippedSampleDictionary) {
    // The test runs from the build tree, so the resources are the build's share folder.
    const auto& file = BundledDatabase::url();
    EXPECT_EQ(file.filename(), "nzsl.db");
    // Compares addresses, not paths: the second call must return the same object, not an equal
    // one.
    EXPECT_EQ(&BundledDatabase::url(), &file) << "resolved once";
    auto db = Database::open(file, OpenMode::readOnly);
    // Yields -1 when the value is NULL or not an integer. A row count cannot be negative, so a bad
    // read does not pass for a real count of zero. The query has to return a row.
    auto value = [&](const std::string& sql) {
        return db->fetchValue(sql)->integer().value_or(-1);
    };

    const auto version = value("PRAGMA user_version");
    // The lower bound also rejects 0, which SQLite reports for a file whose user_version was never
    // set.
    EXPECT_GE(version, 20000101);
    EXPECT_LE(version, 29991231);
    EXPECT_GE(value("SELECT COUNT(*) FROM words"), 120);
    // Each id must match exactly one row that has a picture; 0 means the sign or its picture is
    // missing, 2 a duplicate id.
    for (const int id : {6351, 3700, 3727, 970, 1359, 2706}) {
        EXPECT_EQ(value("SELECT COUNT(*) FROM words WHERE id = " + std::to_string(id) +
                        " AND picture IS NOT NULL"),
                  1)
            << id;
    }
    // The codes are compared whole, so rows with "1.10.1" do not count towards "1.1.1".
    for (const char* code : {"1.1.1", "1.1.2", "1.10.1"}) {
        EXPECT_GT(value(std::string("SELECT COUNT(*) FROM words WHERE handshape = '") + code + "'"),
                  0)
            << code;
    }
    EXPECT_GE(value("SELECT COUNT(*) FROM topics"), 8);
    EXPECT_EQ(value("SELECT COUNT(*) FROM word_topics WHERE topic_name = 'Sex and sexuality'"), 1);
    // The sample has to keep at least one topic without words. A NULL topic_name in word_topics
    // would make NOT IN yield NULL for the unmatched topics, and the count would drop to 0.
    EXPECT_GE(
        value("SELECT COUNT(*) FROM topics WHERE name NOT IN (SELECT topic_name FROM word_topics)"),
        1);
    EXPECT_GE(value("SELECT COUNT(*) FROM examples"), 150);
    EXPECT_GE(value("SELECT COUNT(*) FROM words WHERE usage LIKE '%obscene%'"), 1);
    // The pattern wants two digits, a space, a hyphen and a space, as in "05 - x". A NULL location
    // makes the condition NULL and is not counted as a breach.
    EXPECT_EQ(
        value("SELECT COUNT(*) FROM words WHERE location_identifier NOT GLOB '[0-9][0-9] - *'"), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM words WHERE gloss_normalized IS NULL"), 0);
    // Compares totals, not pairs: a word with two main videos and another with none would balance
    // out.
    EXPECT_EQ(value("SELECT COUNT(*) FROM videos WHERE video_type = 'main'"),
              value("SELECT COUNT(*) FROM words"));
    // The trailing % accepts whatever suffix tells the example videos of one word apart.
    EXPECT_EQ(value("SELECT COUNT(*) FROM videos WHERE video_type LIKE 'finalexample%'"),
              value("SELECT COUNT(*) FROM examples"));

    // The normalised columns hold the dictionary's own normal form.
    for (const auto& row :
         db->fetchAll("SELECT gloss, gloss_normalized, maori, maori_normalized FROM words")) {
        EXPECT_EQ(DictionaryStore::normalise(*row[0].text()), *row[1].text());
        // A sign may lack a Māori gloss, and then there is nothing to compare. Where it has one,
        // the normalised column must be filled as well, since it is dereferenced.
        if (row[2].text()) {
            EXPECT_EQ(DictionaryStore::normalise(*row[2].text()), *row[3].text());
        }
    }

    // Every sentence refers only to signs of the dictionary, and every one has a reference.
    korvala::testing::TempDir dir;
    // The store works on its own copy in a temporary folder while `db` stays open on the shipped
    // file. Equal versions show that both hold the same release.
    auto store = DictionaryStore::installing(file, DatabaseLocation(dir / "Dictionary"));
    EXPECT_EQ(store->dataVersion(), version);
    int references = 0;
    // The ids come from the shipped file and the sentences from the store, so a word whose
    // examples were lost on the way in would lower the count of references.
    for (const auto& row : db->fetchAll("SELECT DISTINCT word_id FROM examples")) {
        for (const auto& example : store->examples(*row[0].integer())) {
            for (const auto& token : example.tokens) {
                if (token.isReference())
                    ++references;
            }
            EXPECT_TRUE(std::any_of(example.tokens.begin(), example.tokens.end(),
                                    [](const auto& t) { return t.isReference(); }))
                << example.glossedSentence;
        }
    }
    // Keeps the loops above from passing on nothing: had the store returned no examples, no check
    // inside them would have run.
    EXPECT_GT(references, 300);
}

namespace {

/// The local file a file:// URL without percent escapes names.
std::filesystem::path filePath(const std::string& url) {
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    return url.substr(7);
}

// Gathers the clip references from the three columns that hold them. The raw values are kept, NULL
// included, so that callers can judge or resolve them.
std::vector<korvala::platform::sql::Value> clipReferences(Database& db) {
    std::vector<korvala::platform::sql::Value> out;
    for (const char* query :
         {"SELECT url FROM videos", "SELECT video FROM examples", "SELECT video FROM words"}) {
        for (const auto& row : db.fetchAll(query))
            out.push_back(row[0]);
    }
    return out;
}

}  // namespace

TEST(BundledDatabase, SampleMediaResolvesInTheBuildTreeAndUnderAnInstallPrefix) {
    namespace fs = std::filesystem;
    const fs::path share = BundledDatabase::url().parent_path();
    // The clips come from a separate build step, so their absence skips the test instead of
    // failing it.
    if (!fs::is_directory(share / "clips"))
        GTEST_SKIP() << "the sample clips have not been built";
    auto db = Database::open(BundledDatabase::url(), OpenMode::readOnly);
    const auto references = clipReferences(*db);
    // Stops here when the list is short, because the loops over it would pass on an empty one.
    ASSERT_GT(references.size(), 200u);
    // Nothing in the shipped file names the folder it was built in.
    for (const auto& value : references) {
        // A NULL reference becomes "" and fails the prefix test instead of slipping through.
        EXPECT_EQ(value.text().value_or("").rfind("clips/", 0), 0u) << *value.text();
    }

    // The build tree: the store hands out addresses of the clips the build made.
    korvala::testing::TempDir dir;
    auto store = DictionaryStore::installing(BundledDatabase::url(), DatabaseLocation(dir / "D"));
    const auto videos = store->videos(6351);
    ASSERT_FALSE(videos.empty());
    for (const auto& video : videos) {
        EXPECT_TRUE(fs::is_regular_file(filePath(video.url))) << video.url;
        // Paths are compared as text, and the addresses come out with "." and ".." folded, so the
        // expected folder has to be folded the same way.
        EXPECT_EQ(filePath(video.url).parent_path(), (share / "clips").lexically_normal());
    }
    // Covers the sign's own video column, which is separate from the rows of the videos table read
    // above.
    const auto sign = store->sign(6351);
    ASSERT_TRUE(sign && sign->videoURL);
    EXPECT_TRUE(fs::is_regular_file(filePath(*sign->videoURL))) << *sign->videoURL;

    // An install prefix elsewhere (the build folder gone): the same file resolves there.
    const fs::path prefixShare = dir / "prefix" / "share" / "korvala";
    // The clips are copied next to the database because the references are relative to the folder
    // that holds both.
    fs::create_directories(prefixShare);
    fs::copy(share / "nzsl.db", prefixShare / "nzsl.db");
    fs::copy(share / "clips", prefixShare / "clips", fs::copy_options::recursive);
    auto installed = Database::open(prefixShare / "nzsl.db", OpenMode::readOnly);
    for (const auto& value : clipReferences(*installed)) {
        // The copied folder is passed in directly, so "clips/a.mp4" has to come out under
        // prefixShare and not under the build's share folder. The result is tested before it is
        // dereferenced.
        const auto url = korvala::data::columns::url(value, prefixShare);
        ASSERT_TRUE(url) << *value.text();
        EXPECT_TRUE(fs::is_regular_file(filePath(*url))) << *url;
        EXPECT_EQ(filePath(*url).parent_path(), (prefixShare / "clips").lexically_normal());
    }
}
