/*
 * Exercises the way from a release listing to an installed dictionary: a tag becomes a version,
 * JSON becomes a release, and a download is checked before it takes the place of the installed
 * database. The parsing tests call the functions directly. The update tests build a database,
 * publish it on a loopback server, run the refresh with the real HTTP client and then inspect the
 * stored version, the file's bytes and the folder's contents. A fake client steps in where a test
 * needs odd replies or has to look at the requests, and a fixed clock makes fallback dates
 * comparable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "LoopbackHttps.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/data/DictionaryReleaseRefresh.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Sqlite.hpp"

using namespace korvala::data;
using namespace std::chrono;
using korvala::platform::Calendar;
using korvala::platform::CurlHttpClient;
using korvala::platform::HttpError;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::testing::TempDir;
using korvala::testing::TestHttpServer;
namespace files = korvala::platform::files;
namespace fs = std::filesystem;
using Phase = DataRefresh::Phase;

namespace {

// The clock of these tests; a listing without a usable date gets this time, so the fallback can be
// compared exactly.
const sys_seconds fixedNow = sys_days{2026y / December / 18} + 9h;

// Runs f and returns the RefreshError it throws, or nothing if it ends normally. Other exceptions,
// HttpError among them, pass through and fail the test, which is why the size and stall tests
// below use their own try blocks.
template <typename F>
std::optional<RefreshError> refreshErrorOf(F&& f) {
    try {
        f();
    } catch (const RefreshError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(ReleaseTag, CarriesADateOnlyAsEightDigits) {
    // Text may stand before the date but not after it, and the separators may be absent, dots,
    // dashes or slashes. The years 1999 and 2101 are out of range while 2100 is in, the month runs
    // to 12 and the day from 1 to 31. Nine digits in a row, or a month with one digit, carry no
    // date.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"20250601", 20250601},
        {"v2025.06.01", 20250601},
        {"data-2025-06-01", 20250601},
        {"release 2025/06/01", 20250601},
        {"2025-02-31", 20250231},  // day not checked against the month
        {"2025-6-1", std::nullopt},
        {"202506011", std::nullopt},
        {"v2025.06.01-rc1", std::nullopt},
        {"1999.12.31", std::nullopt},
        {"2101.01.01", std::nullopt},
        {"2100.12.31", 21001231},
        {"2025.13.01", std::nullopt},
        {"2025.06.00", std::nullopt},
        {"2025.06.32", std::nullopt},
        {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA5\xD9\xA0\xD9\xA6\xD9\xA0\xD9\xA1",
         std::nullopt},                       // Arabic-Indic digits
        {"2025.06.0\xC2\xB9", std::nullopt},  // a superscript one is a number, not an ASCII digit
        {"latest", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [tag, version] : cases)
        EXPECT_EQ(DictionaryRelease::versionFromTag(tag), version) << tag;
}

TEST(ReleaseTag, VersionsNameTheStartOfTheirDay) {
    const Calendar utc("UTC", "en");
    const Calendar nz("Pacific/Auckland", "en_NZ");
    EXPECT_EQ(DictionaryRelease::date(21000101, utc), sys_seconds{sys_days{2100y / January / 1}});
    // February 2025 has 28 days, so day 31 runs three days over and becomes 3 March; a tag with
    // such a day still gets a usable date.
    EXPECT_EQ(DictionaryRelease::date(20250231, utc), sys_seconds{sys_days{2025y / March / 3}});
    EXPECT_EQ(DictionaryRelease::date(20250601, nz),
              sys_seconds{sys_days{2025y / May / 31} + 12h});  // NZST +12
    // One value for each way out of range: a year too early or too late, month 13, day 0, day 32,
    // plain zero and a negative number.
    for (std::int64_t bad : {19991231, 21010101, 20251301, 20250100, 20250132, 0, -20250601}) {
        EXPECT_EQ(DictionaryRelease::date(bad, utc), std::nullopt) << bad;
    }
}

TEST(RefreshError, MessagesReadExactly) {
    const std::pair<RefreshError, const char*> cases[] = {
        {RefreshError::unreadableRelease("not JSON"),
         "The update listing could not be read: not JSON"},
        {RefreshError::network(404), "The server returned 404."},
        {RefreshError::network(-1), "The server returned -1."},
        {RefreshError::wrongSchema("examples"),
         "The downloaded database is missing its examples table."},
        {RefreshError::notNewer(20250101, 20250601),
         "The download (20250101) is not newer than what is installed (20250601)."},
        {RefreshError::notADatabase(), "The download is not a dictionary database."},
        {RefreshError::empty(), "The downloaded dictionary has no signs in it."},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
        EXPECT_STREQ(error.what(), message);
    }
    EXPECT_EQ(RefreshError::network(404), RefreshError::network(404));
    EXPECT_FALSE(RefreshError::network(404) == RefreshError::network(500));
    // The order of the two versions counts: the first is the download's, the second the installed
    // one, and the message names them in those roles.
    EXPECT_FALSE(RefreshError::notNewer(1, 2) == RefreshError::notNewer(2, 1));
    EXPECT_EQ(RefreshError::unreadableRelease("no tag_name").reason(), "no tag_name");
    EXPECT_EQ(RefreshError::wrongSchema("videos").missing(), "videos");
}

TEST(ReleaseListing, ReadsTagAssetDateAndSize) {
    // Two assets are called nzsl.db, with different addresses and sizes. The first one wins, and
    // its size goes with its address.
    auto release = DataRefresh::readListing(R"({
        "tag_name": "v2025.06.01", "published_at": "2025-06-02T03:04:05Z",
        "assets": [
            {"name": "notes.txt", "browser_download_url": "https://example.test/notes.txt", "size": 5},
            {"name": "nzsl.db", "browser_download_url": "https://example.test/a/nzsl.db", "size": 123456},
            {"name": "nzsl.db", "browser_download_url": "https://example.test/b/nzsl.db", "size": 1}
        ]})",
                                            fixedNow);
    EXPECT_EQ(release, (DictionaryRelease{"v2025.06.01", 20250601,
                                          sys_days{2025y / June / 2} + 3h + 4min + 5s,
                                          "https://example.test/a/nzsl.db", 123456}));
}

TEST(ReleaseListing, FallsBackOrFailsWithTheListedReasons) {
    // The brackets balance, so it is the depth of 100,000 alone that gets this body refused. A
    // reader that recursed once per level could run out of stack instead of returning an error.
    const std::string nestedDeep = R"({"tag_name": "20250601", "x": )" + std::string(100'000, '[') +
                                   std::string(100'000, ']') + "}";
    struct Case {
        const char* name;
        const char* body;
        std::optional<std::string> reason;  // nothing: reads, with the fallbacks checked below
    };
    // The first nzsl.db entry decides: when it has no usable address, a later good one isn't
    // tried. Objects with a missing or non-text name are passed over, but a bare string among the
    // assets makes the whole list unusable. The address has to be text and can't be a file: URL,
    // and the name is matched with its case.
    const Case cases[] = {
        {"not JSON", "<html>", "not JSON"},
        {"array", "[]", "not JSON"},
        {"empty", "", "not JSON"},
        {"no tag", R"({"assets": []})", "no tag_name"},
        {"numeric tag", R"({"tag_name": 20250601})", "no tag_name"},
        {"tag without date", R"({"tag_name": "latest"})", "tag latest carries no date"},
        {"no assets", R"({"tag_name": "20250601"})", "release 20250601 has no nzsl.db"},
        {"assets not an array", R"({"tag_name": "20250601", "assets": {"name": "nzsl.db"}})",
         "release 20250601 has no nzsl.db"},
        {"first nzsl.db has no URL",
         R"({"tag_name": "20250601", "assets": [{"name": "nzsl.db"},
             {"name": "nzsl.db", "browser_download_url": "https://example.test/nzsl.db"}]})",
         "release 20250601 has no nzsl.db"},
        {"URL not text",
         R"({"tag_name": "20250601", "assets": [{"name": "nzsl.db", "browser_download_url": 7}]})",
         "release 20250601 has no nzsl.db"},
        {"local file URL",
         R"({"tag_name": "20250601", "assets": [{"name": "nzsl.db", "browser_download_url": "file:///etc/passwd"}]})",
         "release 20250601 has no nzsl.db"},
        {"name in other case",
         R"({"tag_name": "20250601", "assets": [{"name": "NZSL.db", "browser_download_url": "https://e.test/x"}]})",
         "release 20250601 has no nzsl.db"},
        {"assets holding a non-object",
         R"({"tag_name": "20250601",
             "assets": ["junk", {"name": "nzsl.db", "browser_download_url": "https://e.test/x"}]})",
         "release 20250601 has no nzsl.db"},
        {"fallbacks",
         R"({"tag_name": "20250601", "published_at": "2025-06-02T03:04:05.123Z",
             "assets": [{"name": 5}, {"size": 9}, {"name": "nzsl.db", "browser_download_url": "https://e.test/x"}]})",
         std::nullopt},
        {"nested deep", nestedDeep.c_str(), "not JSON"},
        {"size not an integer",
         R"({"tag_name": "20250601", "published_at": 20250602,
             "assets": [{"name": "nzsl.db", "browser_download_url": "https://e.test/x", "size": "12"}]})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto error = refreshErrorOf([&] { DataRefresh::readListing(c.body, fixedNow); });
        if (c.reason) {
            EXPECT_EQ(error, RefreshError::unreadableRelease(*c.reason)) << c.name;
        } else {
            // A fatal assertion, so an unexpected error ends the test here; the second read below
            // would otherwise throw the same error out of it.
            ASSERT_FALSE(error) << c.name;
            auto release = DataRefresh::readListing(c.body, fixedNow);
            // Neither case has a date that can be read: one has fractional seconds, the other a
            // number. A missing size and the text "12" both give 0.
            EXPECT_EQ(release.publishedAt, fixedNow);
            EXPECT_EQ(release.byteCount, 0);
            EXPECT_EQ(release.databaseURL, "https://e.test/x");
        }
    }
}

TEST(ReleaseListing, LatestReleaseURLIsASettingWithADefault) {
    // Cleared first, so a value in the caller's environment can't stand in for the default; it is
    // cleared again at the end because the environment is shared by the whole process.
    unsetenv("KORVALA_RELEASE_HOST");
    const std::string defaultURL = DataRefresh::latestReleaseURL();
    EXPECT_EQ(defaultURL, "https://api.github.com/repos/" + std::string(DataRefresh::releaseOwner) +
                              "/" + std::string(DataRefresh::releaseRepository) +
                              "/releases/latest");
    setenv("KORVALA_RELEASE_HOST", "http://127.0.0.1:9/", 1);
    // rfind with position 0 looks only at the start of the text. The slash that ends the setting
    // isn't doubled before repos.
    EXPECT_EQ(DataRefresh::latestReleaseURL().rfind("http://127.0.0.1:9/repos/", 0), 0u);
    setenv("KORVALA_RELEASE_HOST", "mirror.example.test", 1);
    // A host name without a scheme gets https; plain http has to be asked for, as in the setting
    // above.
    EXPECT_EQ(DataRefresh::latestReleaseURL().rfind("https://mirror.example.test/repos/", 0), 0u);
    unsetenv("KORVALA_RELEASE_HOST");
}

/// A loopback release host and an installed dictionary (the main fixture, 20250101).
class ReleaseUpdate : public ::testing::Test {
  protected:
    // The members are built in this order and depend on it: the location is installed under dir,
    // its bytes are read from that location, and refresh needs the server's address. They are
    // destroyed in reverse, so dir outlives the ones that use it.
    TempDir dir{"korvala-release"};
    TestHttpServer server;
    DatabaseLocation location = korvala::testing::installFixture(dir.path());
    std::string installedBytes = files::readFile(location.databaseURL());
    DataRefresh refresh{server.url("/repos/o/r/releases/latest"),
                        std::make_shared<CurlHttpClient>(), [] { return fixedNow; }};

    /// The search fixture as a downloadable file, changed by `sql` and given `version`.
    std::string download(std::int64_t version, const std::string& sql = "") {
        const fs::path file = dir / ("download-" + std::to_string(counter_++) + ".db");
        korvala::testing::buildFixtureDatabase("dictionary-search", file);
        {
            // The inner scope closes the database before its bytes are read, so they hold all the
            // changes made here.
            auto db = Database::open(file, OpenMode::readWrite);
            if (!sql.empty())
                db->executeScript(sql);
            // user_version is where the dictionary keeps its data version. It is set after sql has
            // run, so the script can't leave another value.
            db->execute("PRAGMA user_version = " + std::to_string(version));
        }
        return files::readFile(file);
    }

    void publish(const std::string& tag, const std::string& bytes,
                 std::optional<std::int64_t> listedSize = {}) {
        // The listed address is a redirect and not the file, so a download set up by publish also
        // goes through one redirect on the way to the bytes.
        nlohmann::json asset{{"name", "nzsl.db"}, {"browser_download_url", server.url("/asset")}};
        if (listedSize)
            asset["size"] = *listedSize;
        nlohmann::json listing{
            {"tag_name", tag}, {"published_at", "2026-01-15T00:00:00Z"}, {"assets", {asset}}};
        server.serve("/repos/o/r/releases/latest", listing.dump(), "application/json");
        server.redirect("/asset", "/download/nzsl.db");
        server.serve("/download/nzsl.db", bytes);
    }

    // Lists all that is in the dictionary folder, so leftovers such as an incoming file or a
    // journal show up. Sorted because directory_iterator gives no fixed order.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(location.directory())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    int counter_ = 0;
};

TEST_F(ReleaseUpdate, InstallsANewerReleaseWhileAStoreStaysOpenOnTheOldFile) {
    // Opened before the update and kept open, so that the replacement happens under a reader.
    auto oldStore = DictionaryStore::openingExistingAt(location);
    ASSERT_EQ(oldStore->dataVersion(), 20250101);
    const std::string bytes = download(20260115);
    publish("v2026.01.15", bytes, static_cast<std::int64_t>(bytes.size()));

    std::vector<Phase> phases;
    auto installed = refresh.updateIfAvailable(
        location, oldStore->dataVersion(), [&](const Phase& phase) { phases.push_back(phase); });
    ASSERT_TRUE(installed);
    // The release carries the address from the listing, not the one the redirect leads to.
    const DictionaryRelease expected{"v2026.01.15", 20260115, sys_days{2026y / January / 15},
                                     server.url("/asset"), static_cast<std::int64_t>(bytes.size())};
    EXPECT_EQ(*installed, expected);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::checking(), Phase::downloading(expected),
                                          Phase::validating(), Phase::installing()}));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"});

    // The open store still reads the file it opened; a new store sees the release, searchable.
    EXPECT_EQ(oldStore->dataVersion(), 20250101);
    // This works because the new database takes over the name and isn't written into the old file;
    // the open store would otherwise see pages change beneath it.
    EXPECT_EQ(oldStore->search({"hello", {}, false, 5}).at(0).id, 1);
    auto newStore = DictionaryStore::openingExistingAt(location);
    EXPECT_EQ(newStore->dataVersion(), 20260115);
    EXPECT_EQ(newStore->search({"wai", {}, false, 10}).size(), 6u);
    EXPECT_EQ(newStore->searchExamples("home", 10).size(), 3u);
    auto db = Database::open(location.databaseURL(), OpenMode::readOnly);
    EXPECT_EQ(db->fetchValue(
                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")
                  ->integer(),
              10);

    // The listing was read with a User-Agent; the asset was reached through its redirect.
    EXPECT_FALSE(
        server.requestsFor("/repos/o/r/releases/latest").at(0).header("User-Agent").empty());
    EXPECT_EQ(server.requestsFor("/download/nzsl.db").size(), 1u);
}

TEST_F(ReleaseUpdate, ExactGlossesAreFoundEvenWhenTheReleasesOwnFullTextTableLacksThem) {
    // The release's own table holds the words except id 1, so a hit for that sign can't come from
    // full text. The table has the needed columns, so it isn't rebuilt to fill the gap either.
    const std::string shipped =
        "CREATE VIRTUAL TABLE sign_fts USING fts5(sign_id UNINDEXED, gloss, minor, maori);"
        "INSERT INTO sign_fts SELECT id, gloss_normalized, minor_normalized, maori_normalized FROM "
        "words WHERE id != 1;"
        "CREATE VIRTUAL TABLE example_fts USING fts5(sign_id UNINDEXED, display_order UNINDEXED, "
        "translation);";
    publish("2026-01-15", download(20260115, shipped));
    ASSERT_TRUE(refresh.updateIfAvailable(location, 20250101));
    auto store = DictionaryStore::openingExistingAt(location);
    const auto hits = store->search({"hello", {}, false, 5});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, 1);
    EXPECT_EQ(hits[0].precedence, 1);
    EXPECT_EQ(store->search({"hi", {}, false, 5}).at(0).precedence, 3);
}

TEST_F(ReleaseUpdate, ShippedFullTextTablesAreKeptWhenUsableAndRebuiltWhenNot) {
    // The word 'shipped' exists only in the table that comes with the release. Finding it after
    // the update proves that the table was kept, as a rebuild from the words would lose it.
    const std::string shipped =
        "CREATE VIRTUAL TABLE sign_fts USING fts5(sign_id UNINDEXED, gloss, minor, maori);"
        "INSERT INTO sign_fts SELECT id, gloss_normalized, minor_normalized, maori_normalized FROM "
        "words;"
        "INSERT INTO sign_fts VALUES (1, 'shipped', NULL, NULL);"
        "CREATE VIRTUAL TABLE example_fts USING fts5(sign_id UNINDEXED, display_order UNINDEXED, "
        "translation);";
    publish("2026-01-15", download(20260115, shipped));
    ASSERT_TRUE(refresh.updateIfAvailable(location, 20250101));
    auto kept = DictionaryStore::openingExistingAt(location);
    EXPECT_EQ(kept->search({"shipped", {}, false, 5}).at(0).id, 1);
    EXPECT_EQ(kept->search({"wai", {}, false, 10}).size(), 6u);
    EXPECT_TRUE(kept->searchExamples("home", 10).empty());  // its example table was shipped empty
    auto db = Database::open(location.databaseURL(), OpenMode::readOnly);
    EXPECT_EQ(db->fetchValue(
                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")
                  ->integer(),
              10);

    // A full-text table without the columns the searches read is rebuilt, as is a missing one.
    const std::string unusable =
        "CREATE VIRTUAL TABLE sign_fts USING fts5(sign_id UNINDEXED, words);";
    // This release needs a later version than 20260115, which the first half has just installed;
    // an equal one would be passed over.
    publish("2026-02-01", download(20260201, unusable));
    ASSERT_TRUE(refresh.updateIfAvailable(location, 20260115));
    auto rebuilt = DictionaryStore::openingExistingAt(location);
    EXPECT_EQ(rebuilt->search({"wai", {}, false, 10}).size(), 6u);
    // This release brings no example_fts at all, so three hits show that it was built on
    // installing.
    EXPECT_EQ(rebuilt->searchExamples("home", 10).size(), 3u);
}

TEST_F(ReleaseUpdate, NothingNewerTouchesNothing) {
    // A folder that doesn't exist, so that even creating it without installing anything would be
    // noticed.
    const DatabaseLocation elsewhere(dir / "not-yet" / "Dictionary");
    publish("20250101", download(20250101));
    std::vector<Phase> phases;
    EXPECT_EQ(refresh.updateIfAvailable(elsewhere, 20250101,
                                        [&](const Phase& p) { phases.push_back(p); }),
              std::nullopt);
    EXPECT_EQ(phases, std::vector<Phase>{Phase::checking()});
    EXPECT_FALSE(fs::exists(dir / "not-yet"));
    EXPECT_TRUE(server.requestsFor("/asset").empty());
    // Equal isn't newer, so 20250101 gives nothing, while 20241231, one day earlier, gets the
    // release.
    EXPECT_EQ(refresh.update(20250101), std::nullopt);
    EXPECT_EQ(refresh.update(20241231)->version, 20250101);
}

TEST(ReleaseResponses, AListingWithoutHttpStatusFailsWhileSuchADownloadIsAccepted) {
    TempDir dir{"korvala-release-statusless"};
    const auto location = korvala::testing::installFixture(dir.path());
    const fs::path file = dir / "release.db";
    korvala::testing::buildFixtureDatabase("dictionary-search", file);
    // The temporary database closes at the end of this statement, before the file's bytes are read
    // for the reply below.
    Database::open(file, OpenMode::readWrite)->execute("PRAGMA user_version = 20260115");
    const std::string listing =
        R"({"tag_name": "20260115", "assets": [{"name": "nzsl.db", "browser_download_url": "https://e.test/nzsl.db"}]})";

    // Replies that carry no HTTP status (status 0), as from a server that is not HTTP.
    auto http = std::make_shared<korvala::testing::FakeHttpClient>();
    http->reply("https://e.test/latest", korvala::testing::FakeReply::answer(0, listing));
    http->reply("https://e.test/nzsl.db",
                korvala::testing::FakeReply::answer(0, files::readFile(file)));
    DataRefresh noStatus("https://e.test/latest", http);
    // Status 0 is reported as -1, so the message can't be taken for a real HTTP code.
    EXPECT_EQ(refreshErrorOf([&] { noStatus.latestRelease(); }), RefreshError::network(-1));

    // From here the listing has a proper status and the asset still has none. The asset's content
    // is checked as a database anyway, so it is accepted without one.
    http->reply("https://e.test/latest", korvala::testing::FakeReply::answer(200, listing));
    DataRefresh statuslessAsset("https://e.test/latest", http);
    ASSERT_TRUE(
        statuslessAsset.updateIfAvailable(location, korvala::testing::mainDictionaryVersion));
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->dataVersion(), 20260115);
}

TEST_F(ReleaseUpdate, EveryFailedDownloadLeavesTheInstalledFileAsItWas) {
    const std::string good = download(20260115);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::int64_t> listedSize;
        RefreshError error;
    };
    // All cases go out under the tag 2026-01-15, so the listing looks newer and the download does
    // start. What refuses the last two is the version inside the file, which must be greater than
    // the installed 20250101, not equal. The endless view has the name and columns of words, so a
    // check that counted its rows without a limit wouldn't return. The trigger comes in a file
    // whose tables are complete and is refused all the same.
    const Case cases[] = {
        {"truncated, size listed", good.substr(0, good.size() / 2),
         static_cast<std::int64_t>(good.size()), RefreshError::notADatabase()},
        {"truncated, no size", good.substr(0, good.size() / 2), std::nullopt,
         RefreshError::notADatabase()},
        {"plain text", "this is not a database\n", std::nullopt, RefreshError::notADatabase()},
        {"no examples table", download(20260115, "DROP TABLE examples;"), std::nullopt,
         RefreshError::wrongSchema("examples")},
        {"no topics table", download(20260115, "DROP TABLE topics;"), std::nullopt,
         RefreshError::wrongSchema("topics")},
        {"no word_topics table", download(20260115, "DROP TABLE word_topics;"), std::nullopt,
         RefreshError::wrongSchema("word_topics")},
        {"no normalised glosses",
         download(20260115, "ALTER TABLE words DROP COLUMN maori_normalized;"), std::nullopt,
         RefreshError::wrongSchema("maori_normalized column of the words")},
        {"no signs", download(20260115, "DELETE FROM words;"), std::nullopt, RefreshError::empty()},
        {"an endless view in place of words",
         download(20260115,
                  "ALTER TABLE words RENAME TO w0; CREATE VIEW words AS WITH RECURSIVE n(i) AS "
                  "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT w0.* FROM w0, n;"),
         std::nullopt, RefreshError::notADatabase()},
        {"a trigger",
         download(20260115,
                  "CREATE TRIGGER t AFTER INSERT ON topics BEGIN DELETE FROM words; END;"),
         std::nullopt, RefreshError::notADatabase()},
        {"older", download(20240101), std::nullopt, RefreshError::notNewer(20240101, 20250101)},
        {"equal", download(20250101), std::nullopt, RefreshError::notNewer(20250101, 20250101)},
    };
    for (const auto& c : cases) {
        publish("2026-01-15", c.bytes, c.listedSize);
        auto error = refreshErrorOf([&] { refresh.updateIfAvailable(location, 20250101); });
        EXPECT_EQ(error, c.error) << c.name << ": " << (error ? error->message() : "no error");
        // Compared byte for byte, so a write that left the version alone would be caught too.
        EXPECT_EQ(files::readFile(location.databaseURL()), installedBytes) << c.name;
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"}) << c.name;
    }
}

TEST_F(ReleaseUpdate, HttpFailuresAndOversizedDownloadsLeaveNothingBehind) {
    const std::string good = download(20260115);
    server.serve("/repos/o/r/releases/latest", "gone", "text/plain", 404);
    EXPECT_EQ(refreshErrorOf([&] { refresh.latestRelease(); }), RefreshError::network(404));

    publish("2026-01-15", good);
    // Replaces only the last step; the listing and the redirect still work, so the 404 comes from
    // the file itself.
    server.serve("/download/nzsl.db", "missing", "text/plain", 404);
    EXPECT_EQ(refreshErrorOf([&] { refresh.updateIfAvailable(location, 20250101); }),
              RefreshError::network(404));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"});

    // A download larger than the listed size stops at that size.
    publish("2026-01-15", good, static_cast<std::int64_t>(good.size()) - 100);
    try {
        refresh.updateIfAvailable(location, 20250101);
        ADD_FAILURE() << "an oversized download was accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::tooLarge);
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"});
    EXPECT_EQ(files::readFile(location.databaseURL()), installedBytes);

    // A stale incoming file of an earlier run is replaced and then removed.
    files::writeAtomically(DataRefresh::incomingFile(location, 20260115), "stale");
    publish("2026-01-15", good);
    EXPECT_TRUE(refresh.updateIfAvailable(location, 20250101));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"});
}

TEST_F(ReleaseUpdate, TheListingIsReadThroughItsRedirects) {
    publish("2026-01-15", download(20260115));
    // The listing takes two hops, a 301 to a relative address and a 307 to a full one, before the
    // asset's own redirect.
    server.redirect("/old/latest", "/moved/latest", 301);
    server.redirect("/moved/latest", server.url("/repos/o/r/releases/latest"), 307);
    const DataRefresh moved(server.url("/old/latest"), std::make_shared<CurlHttpClient>(),
                            [] { return fixedNow; });
    ASSERT_TRUE(moved.updateIfAvailable(location, 20250101));
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->dataVersion(), 20260115);
}

TEST_F(ReleaseUpdate, ATricklingDownloadFailsAtTheStallLimitAndASlowOneCompletes) {
    const std::string good = download(20260115);
    publish("2026-01-15", good);
    // A byte every 20 ms: far below 1 KB/s.
    server.get("/download/nzsl.db", [](const auto&, auto& res) {
        // This body has no end; the server goes on until a write fails because the client has hung
        // up.
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             std::this_thread::sleep_for(milliseconds(20));
                                             return sink.write("S", 1);
                                         });
    });
    // A window of 300 ms instead of the default 60 seconds keeps the test short. At 50 bytes a
    // second about 15 arrive in it, where 1024 a second would bring about 300.
    refresh.setStallLimit({1024, milliseconds(300)});
    try {
        refresh.updateIfAvailable(location, 20250101);
        ADD_FAILURE() << "a trickle was accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::timedOut);
        EXPECT_NE(std::string(e.what()).find("stalled"), std::string::npos) << e.what();
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"});
    EXPECT_EQ(files::readFile(location.databaseURL()), installedBytes);

    // Slow but above the limit the whole way, for longer than one window: it completes.
    server.get("/download/nzsl.db", [good](const auto&, auto& res) {
        res.set_content_provider(good.size(), "application/octet-stream",
                                 [good](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // A fortieth of the file goes out every 20 ms, so the
                                     // transfer takes at least 800 ms, more than two windows of
                                     // 300 ms. The min cuts the last piece to what is left, as the
                                     // size needn't divide by 40.
                                     std::this_thread::sleep_for(milliseconds(20));
                                     const std::size_t n = std::min<std::size_t>(
                                         good.size() - offset, good.size() / 40);
                                     return sink.write(good.data() + offset, n);
                                 });
    });
    ASSERT_TRUE(refresh.updateIfAvailable(location, 20250101));
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->dataVersion(), 20260115);
}

TEST_F(ReleaseUpdate, LeftoversOfAKilledUpdateAreRemovedAndTheDownloadStartsAfresh) {
    // A hot journal taken from the middle of a write, as a killed install leaves it.
    const fs::path scratch = dir / "scratch.db";
    files::writeAtomically(scratch, download(20240101));
    {
        auto db = Database::open(scratch, OpenMode::readWrite);
        // With room for one page, SQLite has to write changed pages to the file before the commit,
        // and it must first put a filled-in journal on disk. With a large cache the copied journal
        // could be empty of pages.
        db->execute("PRAGMA cache_size = 1");
        try {
            db->write([&](Database& d) {
                d.execute("UPDATE words SET gloss = gloss || ' changed'");
                d.execute("UPDATE examples SET translation = translation || ' changed'");
                // The copy is made inside the transaction, as the journal is gone once it ends.
                // SQLite finds a journal by the database's name plus -journal, so this one belongs
                // to the incoming file of 20260115.
                fs::copy_file(
                    fs::path(scratch.string() + "-journal"),
                    fs::path(DataRefresh::incomingFile(location, 20260115).string() + "-journal"));
                // The exception makes write give up the transaction; it is caught just outside,
                // and the copied journal stays behind.
                throw std::runtime_error("killed");
            });
        } catch (const std::runtime_error&) {
        }
    }
    fs::remove(scratch);
    // The database the journal belongs to lies beside it. If new bytes were put under this name
    // with the journal still there, SQLite would roll old pages back into them on opening.
    files::writeAtomically(DataRefresh::incomingFile(location, 20260115), download(20240101));
    files::writeAtomically(DataRefresh::incomingFile(location, 20251201), "older leftover");
    files::writeAtomically(location.directory() / ".incoming-20260115.db.tmp-1-2-3", "partial");

    publish("2026-01-15", download(20260115));
    ASSERT_TRUE(refresh.updateIfAvailable(location, 20250101));
    EXPECT_EQ(DictionaryStore::openingExistingAt(location)->dataVersion(), 20260115);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"nzsl.db"});
}

TEST(ReleaseRequests, TheDownloadIsBoundedByStallAndSizeNotByAWholeTransferLimit) {
    TempDir dir{"korvala-release-requests"};
    const auto location = korvala::testing::installFixture(dir.path());
    auto http = std::make_shared<korvala::testing::FakeHttpClient>();
    http->reply(
        "https://e.test/latest",
        korvala::testing::FakeReply::answer(
            200,
            R"({"tag_name": "20260115", "assets": [{"name": "nzsl.db", "size": 5000, "browser_download_url": "https://e.test/nzsl.db"}]})"));
    // The 404 ends the update after its second request, so no database is needed to look at both.
    http->reply("https://e.test/nzsl.db", korvala::testing::FakeReply::answer(404));
    const DataRefresh refresh("https://e.test/latest", http);
    EXPECT_EQ(refreshErrorOf([&] { refresh.updateIfAvailable(location, 20250101); }),
              RefreshError::network(404));

    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].followRedirects);
    EXPECT_TRUE(requests[0].httpsOnly);
    EXPECT_EQ(requests[0].maxBytes, DataRefresh::listingMaxBytes);
    const auto& asset = requests[1];
    EXPECT_TRUE(asset.followRedirects);
    EXPECT_TRUE(asset.httpsOnly);
    // Zero means no limit on the whole transfer: a slow line may take as long as it needs while it
    // stays above 1024 bytes a second, judged over 60 seconds.
    EXPECT_EQ(asset.timeout, milliseconds::zero());
    EXPECT_EQ(asset.stallLimit, (korvala::platform::StallLimit{1024, seconds(60)}));
    EXPECT_EQ(asset.maxBytes, 5000u);
}

TEST(ReleaseRequests, AnHttpsListingNeverLeadsToAPlainHttpDownload) {
    TempDir dir{"korvala-release-https"};
    const auto location = korvala::testing::installFixture(dir.path());
    const std::string installed = files::readFile(location.databaseURL());
    const auto certificate = korvala::testing::LoopbackCertificate::make(dir.path());
    korvala::testing::LoopbackHttpsServer host(certificate);
    TestHttpServer plain;
    plain.serve("/nzsl.db", "never fetched");
    const auto listing = [&](const std::string& asset) {
        return nlohmann::json{{"tag_name", "20260115"},
                              {"assets", {{{"name", "nzsl.db"}, {"browser_download_url", asset}}}}}
            .dump();
    };
    // The test certificate is handed to the client, so that the loopback host is accepted over
    // HTTPS and the refusals below come from the http addresses.
    const auto client = std::make_shared<korvala::testing::TrustingClient>(
        std::make_shared<CurlHttpClient>(), certificate.certificate);
    const DataRefresh refresh(host.url("/latest"), client);

    struct Case {
        const char* name;
        std::string asset;
        std::string refused;
    };
    host.get("/redirected",
             [&](const auto&, auto& res) { res.set_redirect(plain.url("/nzsl.db")); });
    // The error names the address in the listing. For the redirected case that is the https one,
    // not the http target it leads to.
    const Case cases[] = {
        {"listed over http", plain.url("/nzsl.db"), plain.url("/nzsl.db")},
        {"redirected to http", host.url("/redirected"), host.url("/redirected")},
    };
    for (const auto& c : cases) {
        host.get("/latest", [&](const auto&, auto& res) {
            res.set_content(listing(c.asset), "application/json");
        });
        const auto error = refreshErrorOf([&] { refresh.updateIfAvailable(location, 20250101); });
        EXPECT_EQ(error, RefreshError::insecureDownload(c.refused)) << c.name;
        if (error) {
            EXPECT_EQ(
                error->message(),
                "The update was not downloaded: it is not offered over HTTPS (" + c.refused + ").");
        }
    }
    // No request reached the plain server, so the redirect was refused before it was followed and
    // not after the bytes had come.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(files::readFile(location.databaseURL()), installed);
}

}  // namespace
