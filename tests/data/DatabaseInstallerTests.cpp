// The installer's decisions, its safe replacement of the installed file, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "DatabaseInstaller.hpp"
#include "DictionaryFixtures.hpp"
#include "SmallDisk.hpp"
#include "TempDir.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Files.hpp"

namespace fs = std::filesystem;
using namespace korvala::data;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::testing::TempDir;

namespace {

// Tells whether a file was touched: a replacement by rename brings another inode, and a write in
// place brings a later modification time.
struct FileState {
    ino_t inode = 0;
    std::int64_t modified = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// A file that cannot be examined gives the zero state, so two missing files compare equal.
FileState stateOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. The cast comes
    // before the multiplication so that the product is formed in 64 bits.
    return {st.st_ino,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A missing row, a NULL gloss and an empty gloss all come back as "", which lets callers use the
// result as a test for whether a sign is there.
std::string glossOf(const fs::path& file, std::int64_t id) {
    auto db = Database::open(file, OpenMode::readOnly);
    auto v = db->fetchValue("SELECT gloss FROM words WHERE id = ?", {id});
    return v && v->text() ? *v->text() : "";
}

// Opens the file afresh on each call, so it sees what is on disk now. A result that is not an
// integer gives -1.
std::int64_t count(const fs::path& file, const std::string& sql) {
    auto db = Database::open(file, OpenMode::readOnly);
    return db->fetchValue(sql)->integer().value_or(-1);
}

// Returns bare names, sorted because directory iteration has no fixed order. Hidden files are
// listed too, so leftover temporaries cannot go unnoticed.
std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Kept in name order, because indexesOf sorts by name and the two lists are compared element by
// element.
const std::vector<std::string> indexNames = {
    "idx_examples_word",          "idx_videos_word",
    "idx_word_topics_topic",      "idx_word_topics_word",
    "idx_words_browse",           "idx_words_handshape",
    "idx_words_handshape_folded", "idx_words_location_identifier",
    "idx_words_maori_normalized", "idx_words_minor_normalized"};

std::vector<std::string> indexesOf(const fs::path& file) {
    auto db = Database::open(file, OpenMode::readOnly);
    std::vector<std::string> out;
    // The prefix leaves out the indexes SQLite makes by itself for unique columns, whose names
    // begin with "sqlite_autoindex_". In LIKE the underscore stands for one arbitrary character.
    for (const auto& row : db->fetchAll("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                        "name LIKE 'idx_%' ORDER BY name")) {
        out.push_back(*row[0].text());
    }
    return out;
}

}  // namespace

TEST(DatabaseInstaller, FirstInstallCopiesIndexesAndSetsPermissions) {
    TempDir dir;
    const auto shipped =
        korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
    // Neither of the two folders exists yet, so the installer has to create the whole path.
    const auto folder = dir / "container" / "Dictionary";
    const auto installed = DatabaseInstaller::install(shipped, folder);
    EXPECT_EQ(installed, folder / "nzsl.db");
    // The mask keeps just the nine permission bits. The owner may write and everybody else may
    // read.
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0644));
    // One search row for each of the fixture's 14 signs.
    EXPECT_EQ(count(installed, "SELECT COUNT(*) FROM sign_fts"), 14);
    // Examples with a NULL or empty translation get no search row, so the expected number is
    // counted under the same condition.
    EXPECT_EQ(
        count(installed, "SELECT COUNT(*) FROM example_fts"),
        count(installed,
              "SELECT COUNT(*) FROM examples WHERE translation IS NOT NULL AND translation != ''"));
    EXPECT_EQ(
        count(installed, "SELECT COUNT(*) FROM sign_fts WHERE sign_id = 14 AND minor IS NULL"), 1)
        << "a sign without normalised minor glosses still has its row";
    EXPECT_EQ(indexesOf(installed), indexNames);
    EXPECT_EQ(folderEntries(folder), std::vector<fs::path>{"nzsl.db"})
        << "no temporary file is left";
    // The shipped file is copied, not moved, and must still be there for later installs.
    EXPECT_TRUE(fs::exists(shipped));
}

TEST(DatabaseInstaller, DecidesFromTheInstalledVersionAndIndex) {
    struct Case {
        const char* fixture;
        bool replaced;   // the shipped copy (version 20250101) takes its place
        bool rewritten;  // the file on disk changes at all
    };
    // A version of 0 or a lower one is replaced. An equal or higher one is kept, but a kept file
    // may still be written to so that it gets the current index, which is the pair false, true.
    // Only the equal version that already has the index stays untouched.
    const std::vector<Case> cases = {
        {"dictionary-version-0", true, true},       {"dictionary-version-lower", true, true},
        {"dictionary-version-equal", false, false}, {"dictionary-version-unindexed", false, true},
        {"dictionary-version-higher", false, true}, {"dictionary-version-old-index", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        const auto shipped =
            korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
        const auto folder = dir / "Dictionary";
        const auto target = korvala::testing::buildFixtureDatabase(c.fixture, folder / "nzsl.db");
        // The state and the version have to be taken before the install, which may overwrite both.
        const auto before = stateOf(target);
        const auto installedVersion = count(target, "PRAGMA user_version");

        EXPECT_EQ(DatabaseInstaller::install(shipped, folder), target);

        EXPECT_EQ(stateOf(target) == before, !c.rewritten);
        EXPECT_EQ(count(target, "PRAGMA user_version"), c.replaced ? 20250101 : installedVersion);
        // Sign 1 is looked up by its gloss in the main fixture, while sign 900 belongs to the
        // version fixtures. Together they show whose contents the file now holds, whatever its
        // version number says.
        EXPECT_EQ(glossOf(target, 1), c.replaced ? "hello" : "");
        EXPECT_EQ(glossOf(target, 900).empty(), c.replaced);
        auto db = Database::open(target, OpenMode::readOnly);
        EXPECT_EQ(DatabaseInstaller::indexLayoutOf(*db), DatabaseInstaller::indexLayoutVersion);
        // Closes the connection before the folder is listed and the installer runs again.
        db.reset();
        EXPECT_EQ(folderEntries(folder), std::vector<fs::path>{"nzsl.db"});
        // Indexed once: the next start leaves the file alone.
        const auto indexed = stateOf(target);
        DatabaseInstaller::install(shipped, folder);
        EXPECT_EQ(stateOf(target), indexed);
    }
}

// With row ids in search order, reading the index by rowid already gives the signs in the order a
// search shows them.
TEST(DatabaseInstaller, FullTextRowIdsFollowTheSearchOrder) {
    TempDir dir;
    const auto file = korvala::testing::buildFixtureDatabase("dictionary-search", dir / "x.db");
    auto db = Database::open(file, OpenMode::readWrite);
    // Run directly on a fixture, without an install, so the connection has to be writable.
    DatabaseInstaller::runIndexScript(*db);
    std::vector<std::int64_t> byRowId, bySearchOrder;
    for (const auto& row : db->fetchAll("SELECT sign_id FROM sign_fts ORDER BY rowid"))
        byRowId.push_back(*row[0].integer());
    // An empty variant number becomes NULL, and SQLite sorts NULL first, so signs without one
    // lead. The cast makes the order numeric, with 2 before 10, and the id settles the remaining
    // ties.
    for (const auto& row :
         db->fetchAll("SELECT id FROM words ORDER BY CAST(NULLIF(variant_number, '') AS "
                      "INTEGER), gloss_normalized, id")) {
        bySearchOrder.push_back(*row[0].integer());
    }
    EXPECT_EQ(byRowId, bySearchOrder);
    EXPECT_EQ(db->fetchValue("SELECT min(rowid) FROM sign_fts")->integer(), 1);
}

// A higher version number alone must not protect what lies at the target. Things that are not
// files, foreign databases and newer dictionaries with missing or damaged parts all have to be
// replaced.
TEST(DatabaseInstaller, UnusableInstalledThingsGiveWayToTheShippedCopy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    // Makes a step that builds the newer fixture and then breaks it with the given SQL. The text
    // is captured by value because the inner function runs long after this call has returned.
    const auto newerFile = [](const std::string& sql) {
        return [sql](const fs::path& target) {
            korvala::testing::buildFixtureDatabase("dictionary-version-higher", target);
            Database::open(target, OpenMode::readWrite)->executeScript(sql);
        };
    };
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& target) { fs::create_directories(target / "inside"); }},
        {"a FIFO", [](const fs::path& target) { ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); }},
        {"another program's file, higher version",
         [](const fs::path& target) {
             // The version is above the shipped 20250101, so a comparison of numbers alone would
             // keep this file.
             Database::open(target, OpenMode::readWriteCreate)
                 ->executeScript("CREATE TABLE notes (x); PRAGMA user_version = 99999999;");
         }},
        {"newer without words", newerFile("DROP TABLE words;")},
        {"newer without a column", newerFile("ALTER TABLE words DROP COLUMN usage;")},
        {"newer without examples", newerFile("DROP TABLE examples;")},
        {"newer with a view for words",
         newerFile("ALTER TABLE words RENAME TO w0; CREATE VIEW words AS SELECT * FROM w0;")},
        {"newer without signs", newerFile("DELETE FROM words;")},
        {"newer with damaged pages",
         [](const fs::path& target) {
             korvala::testing::buildFixtureDatabase("dictionary-version-higher", target);
             auto db = Database::open(target, OpenMode::readWrite);
             // The filler adds 20000 bytes, so the file has pages beyond the first to damage.
             db->executeScript(
                 "CREATE TABLE filler (b); INSERT INTO filler VALUES (zeroblob(20000));");
             // The page size must be read while the database is still intact, and the connection
             // closed before the raw bytes are rewritten.
             const auto pageSize = *db->fetchValue("PRAGMA page_size")->integer();
             db.reset();
             auto bytes = korvala::platform::files::readFile(target);
             // Overwrites everything from the second page on. The first page, whose header holds
             // the version, stays whole, so the file still claims to be newer. With 4096-byte
             // pages the pattern runs 0, 7, 14 and so on from offset 4096.
             for (std::size_t i = static_cast<std::size_t>(pageSize); i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(i * 7);
             korvala::platform::files::writeAtomically(target, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto shipped =
            korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
        const DatabaseLocation location(dir / "Dictionary");
        // The folder is made first because mkfifo does not create missing parents.
        fs::create_directories(location.directory());
        c.make(location.databaseURL());
        auto store = DictionaryStore::installing(shipped, location);
        EXPECT_EQ(store->dataVersion(), 20250101);
        EXPECT_EQ(store->signCount(), 14);
        // Goes through the search index too, so a copy that was put in place but not indexed would
        // fail. With no hit, at(0) throws and the test fails instead of reading past the end.
        EXPECT_EQ(store->search({"hello", {}, false, 5}).at(0).id, 1);
        // Matters most for the folder and the FIFO, which have to be gone and not merely bypassed.
        EXPECT_TRUE(fs::is_regular_file(location.databaseURL()));
    }
}

// Opening an existing dictionary reports the problem, whereas installing over the same FIFO
// replaces it.
TEST(DatabaseInstaller, OpeningSomethingOtherThanAFileFailsAtOnce) {
    TempDir dir;
    const DatabaseLocation location(dir / "Dictionary");
    fs::create_directories(location.directory());
    // A plain open of a FIFO for reading waits until a writer appears, so without a check of the
    // file type the call below would hang.
    ASSERT_EQ(::mkfifo(location.databaseURL().c_str(), 0644), 0);
    try {
        DictionaryStore::openingExistingAt(location);
        ADD_FAILURE() << "a FIFO opened";
    } catch (const DictionaryStoreError& error) {
        // The whole error is compared, reason text included, so a failure for another cause does
        // not pass.
        EXPECT_EQ(error, DictionaryStoreError::unusableDatabase("not a regular file"));
    }
}

TEST(DatabaseInstaller, RemovesTheTemporariesOfKilledInstallsAndUpdates) {
    TempDir dir;
    const auto shipped =
        korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
    const auto folder = dir / "Dictionary";
    DatabaseInstaller::install(shipped, folder);
    // The leftovers are made by a child that has ended and been waited for, so at the second
    // install they belong to no running process.
    const pid_t killed = ::fork();
    if (killed == 0) {
        // A process killed while it copies in the shipped file or downloads a release.
        for (const char* name : {"nzsl.db", "incoming-20260115.db"}) {
            const auto temporary = korvala::platform::files::temporarySibling(folder / name);
            std::FILE* out = std::fopen(temporary.c_str(), "w");
            // SQLite names a rollback journal after its database with "-journal" added, so an
            // interrupted write can leave this second file as well.
            std::FILE* side = std::fopen((temporary.string() + "-journal").c_str(), "w");
            if (out == nullptr || side == nullptr)
                ::_exit(1);
            std::fclose(out);
            std::fclose(side);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(killed, &status, 0);
    // A raw status of 0 means a normal exit with code 0. The child exits with 1 if it could not
    // create a file.
    ASSERT_EQ(status, 0);
    // The installed database plus two names with two files each makes five.
    ASSERT_EQ(folderEntries(folder).size(), 5u);

    DatabaseInstaller::install(shipped, folder);

    EXPECT_EQ(folderEntries(folder), std::vector<fs::path>{"nzsl.db"});
}

TEST(DatabaseInstaller, IndexScriptTwiceGivesTheSameContents) {
    TempDir dir;
    const auto file = korvala::testing::buildFixtureDatabase("dictionary-main", dir / "x.db");
    auto db = Database::open(file, OpenMode::readWrite);
    DatabaseInstaller::runIndexScript(*db);
    // The rows are read in a fixed order so that the two runs can be compared one by one.
    const auto first =
        db->fetchAll("SELECT sign_id, gloss, minor, maori FROM sign_fts ORDER BY sign_id");
    const auto firstExamples =
        db->fetchAll("SELECT * FROM example_fts ORDER BY sign_id, display_order");
    // The second run meets its own tables and indexes. It must neither fail on them nor add the
    // rows again.
    DatabaseInstaller::runIndexScript(*db);
    EXPECT_EQ(
        db->fetchAll("SELECT sign_id, gloss, minor, maori FROM sign_fts ORDER BY sign_id").size(),
        first.size());
    const auto again =
        db->fetchAll("SELECT sign_id, gloss, minor, maori FROM sign_fts ORDER BY sign_id");
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(again[i].values(), first[i].values());
    const auto examplesAgain =
        db->fetchAll("SELECT * FROM example_fts ORDER BY sign_id, display_order");
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(examplesAgain.size(), firstExamples.size());
    for (std::size_t i = 0; i < firstExamples.size(); ++i)
        EXPECT_EQ(examplesAgain[i].values(), firstExamples[i].values());
    // The connection is closed first, and indexesOf then reads the indexes from the file through
    // one of its own.
    db.reset();
    EXPECT_EQ(indexesOf(file), indexNames);
}

TEST(DatabaseInstaller, UnreadableInstalledFilesGiveWayToTheShippedCopy) {
    struct Case {
        const char* name;
        std::string contents;
    };
    // SQLite takes an empty file for an empty database, so that case fails on its contents and not
    // on opening. The damaged one has a valid 16-byte signature, whose closing zero byte needs the
    // explicit length, and then 4080 bytes of filler, 4096 in total.
    const std::vector<Case> cases = {
        {"text file", "this is not a database\n"},
        {"empty file", ""},
        {"damaged header", std::string("SQLite format 3\0", 16) + std::string(4080, '\x7f')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto shipped =
            korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
        korvala::platform::files::writeAtomically(dir / "Dictionary" / "nzsl.db", c.contents);
        auto store = DictionaryStore::installing(shipped, DatabaseLocation(dir / "Dictionary"));
        EXPECT_EQ(store->dataVersion(), 20250101);
        EXPECT_EQ(store->signCount(), 14);
    }
}

TEST(DatabaseInstaller, BadInputFailsClearlyAndLosesNothing) {
    // A shipped copy that cannot be indexed leaves the older installed dictionary in place and
    // no temporary file behind.
    {
        TempDir dir;
        const auto shipped = dir / "shipped.db";
        // The version is high enough that the installer wants this copy, but the table lacks
        // columns the index needs, so the failure comes while indexing and not while comparing.
        Database::open(shipped, OpenMode::readWriteCreate)
            ->executeScript(
                "CREATE TABLE words (id INTEGER, gloss TEXT); INSERT INTO words VALUES (1, 'a'); "
                "PRAGMA user_version = 20991231");
        const auto target = korvala::testing::buildFixtureDatabase("dictionary-version-lower",
                                                                   dir / "Dictionary" / "nzsl.db");
        EXPECT_THROW(DatabaseInstaller::install(shipped, target.parent_path()),
                     korvala::platform::sql::SqliteError);
        // The older dictionary must still be readable, not merely present, and the listing shows
        // that the failed copy was removed.
        EXPECT_EQ(glossOf(target, 900), "lower version");
        EXPECT_EQ(folderEntries(target.parent_path()), std::vector<fs::path>{"nzsl.db"});
    }
    // A missing shipped copy or one that is not a database: errors, nothing installed.
    for (const bool textFile : {false, true}) {
        TempDir dir;
        const auto shipped = dir / "shipped.db";
        // In the first round nothing is written, so the shipped path does not exist; in the second
        // it holds text.
        if (textFile)
            korvala::platform::files::writeAtomically(shipped, "not sqlite");
        const auto target = korvala::testing::buildFixtureDatabase("dictionary-version-lower",
                                                                   dir / "Dictionary" / "nzsl.db");
        EXPECT_ANY_THROW(DatabaseInstaller::install(shipped, target.parent_path()));
        EXPECT_EQ(glossOf(target, 900), "lower version");
        EXPECT_EQ(folderEntries(target.parent_path()), std::vector<fs::path>{"nzsl.db"});
    }
    // The folder's place is taken by a file: a file-system error.
    {
        TempDir dir;
        const auto shipped =
            korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
        // A regular file stands where the folder should be, so creating the folder has to fail.
        korvala::platform::files::writeAtomically(dir / "Dictionary", "a file, not a folder");
        EXPECT_THROW(DatabaseInstaller::install(shipped, dir / "Dictionary"), fs::filesystem_error);
        EXPECT_TRUE(fs::exists(shipped));
    }
}

TEST(DatabaseInstaller, ADiskTooSmallForTheDictionarySaysSo) {
    TempDir dir;
    const auto shipped =
        korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
    fs::create_directories(dir / "disk");
    const auto folder = dir / "disk" / "Dictionary";
    // The lambda hands its outcome back as text: the number of entries left in the folder, then
    // the message. An empty result means the small disk could not be set up.
    const auto said = korvala::testing::onASmallDisk(dir / "disk", "16k", [&]() -> std::string {
        try {
            DatabaseInstaller::install(shipped, folder);
            return "installed";
        } catch (const std::exception& error) {
            return std::to_string(folderEntries(folder).size()) + " " + error.what();
        }
    });
    if (!said)
        GTEST_SKIP() << "no small file system can be mounted here";
    // A leading "0 " shows that no partial copy was left behind. Only the start is compared,
    // because the size that follows depends on the dictionary.
    EXPECT_EQ(said->rfind("0 There is not enough room on the disk for the dictionary in " +
                              folder.string() + ": it needs ",
                          0),
              0u)
        << *said;
}

TEST(DatabaseInstaller, UnreadableFolderFailsClearly) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    TempDir dir;
    const auto shipped =
        korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
    const auto folder = dir / "Dictionary";
    fs::create_directories(folder);
    // Without permissions the folder can be neither listed nor entered, which has to stop both
    // installing and opening.
    fs::permissions(folder, fs::perms::none);
    EXPECT_ANY_THROW(DictionaryStore::installing(shipped, DatabaseLocation(folder)));
    EXPECT_ANY_THROW(DictionaryStore::openingExistingAt(DatabaseLocation(folder)));
    // Access is given back so that the temporary folder can be cleaned up afterwards.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(shipped));
}

// A replacement by rename leaves the old file alive for whoever has it open. Overwriting it in
// place would change the pages under a running reader.
TEST(DatabaseInstaller, ReadersKeepTheirFileWhileItIsReplaced) {
    TempDir dir;
    const auto older =
        korvala::testing::buildFixtureDatabase("dictionary-version-lower", dir / "older.db");
    const auto shipped =
        korvala::testing::buildFixtureDatabase("dictionary-main", dir / "shipped.db");
    const DatabaseLocation location(dir / "Dictionary");
    auto oldStore = DictionaryStore::installing(older, location);
    // Settles that the sign was there before the replacement, so that the later checks say
    // something about the replacement itself.
    ASSERT_TRUE(oldStore->sign(900));
    auto newStore = DictionaryStore::installing(shipped, location);
    EXPECT_EQ(newStore->dataVersion(), 20250101);
    // The old store still reads the file it opened.
    ASSERT_TRUE(oldStore->sign(900));
    EXPECT_EQ(oldStore->sign(900)->gloss, "lower version");
    // Sign 1 is in the new release. Finding it here would mean the old store had moved on to the
    // new file.
    EXPECT_FALSE(oldStore->sign(1));
}

TEST(DatabaseInstaller, StoresOpenedDuringRepeatedReplacementAlwaysSeeACompleteFile) {
    TempDir dir;
    const DatabaseLocation location(dir / "Dictionary");
    // Each release is the main fixture with a later data version, so every install replaces.
    constexpr int releases = 25;
    std::vector<fs::path> sources;
    for (int i = 0; i < releases; ++i) {
        const auto file = korvala::testing::buildFixtureDatabase(
            "dictionary-main", dir / ("release-" + std::to_string(i) + ".db"));
        // The versions run from 20250101 upwards in steps of one, so each source is newer than the
        // one before.
        Database::open(file, OpenMode::readWrite)
            ->execute("PRAGMA user_version = " + std::to_string(20250101 + i));
        sources.push_back(file);
    }
    // The first release goes in before the reader starts, since opening an existing dictionary
    // needs one to be there.
    DatabaseInstaller::install(sources[0], location.directory());

    // The flag and the counter are atomic because both threads use them while they run. The list
    // of failures is a plain vector: the reader alone writes it, and the main thread looks at it
    // after the join.
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::vector<std::string> failures;
    std::thread reader([&] {
        while (!done.load()) {
            try {
                auto store = DictionaryStore::openingExistingAt(location);
                // The count and the lookup read real rows, so a file that opens but is only partly
                // written would be noticed.
                if (store->signCount() != 14 || !store->sign(1))
                    failures.push_back("incomplete dictionary");
                ++opened;
            } catch (const std::exception& error) {
                failures.push_back(error.what());
            }
        }
    });
    for (int i = 1; i < releases; ++i) {
        EXPECT_EQ(DatabaseInstaller::install(sources[i], location.directory()),
                  location.databaseURL());
    }
    // Let the reader see the final file a few times too.
    while (opened.load() < 5)
        std::this_thread::yield();
    done = true;
    // The join has to come after the flag, or the reader would never stop, and before the list of
    // failures is read.
    reader.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    // With 25 releases the last version is 20250101 + 24 = 20250125.
    EXPECT_EQ(count(location.databaseURL(), "PRAGMA user_version"), 20250101 + releases - 1);
}
