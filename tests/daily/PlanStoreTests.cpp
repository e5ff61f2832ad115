/*
 * Tests the folder of daily files: what PlanStore writes, what it accepts back, and what it does
 * with files it cannot use. Values go through the JSON codec into plan.json, feed.json and
 * challenge.json, and the tests look both at the round trip and at the files themselves. Reading
 * and saving fail differently: an unusable file reads as nothing, while a save that cannot be done
 * throws and leaves the old content. Raw files are planted past the store to create states it
 * would not write itself. The last part covers permissions, a second process and the shared group
 * folder.
 */
#include "korvala/daily/PlanStore.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "DailyTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/daily/DailyDecodingError.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/data/DictionaryStoreError.hpp"

namespace fs = std::filesystem;
using korvala::daily::DailyChallenge;
using korvala::daily::DailyDecodingError;
using korvala::daily::DailyFeed;
using korvala::daily::PlanStore;
using korvala::daily::SignChoiceReason;
using korvala::daily::SignOfTheDayPlan;
using korvala::testing::fileBytes;
using korvala::testing::TempDir;
using korvala::testing::utc;
using nlohmann::json;
namespace dailyjson = korvala::daily::dailyjson;

namespace {

// Plants exact bytes, valid or not, and replaces what was there. The stream is a temporary, so the
// file is flushed and closed before the function returns.
void writeRaw(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// 17:30:15 UTC is 06:30:15 on 5 March in New Zealand, so the UTC date and the local date differ.
// The odd seconds show that the time is not rounded on its way through the file.
const SignOfTheDayPlan newsPlan{utc(2026, 3, 4, 17, 30, 15), 42,
                                SignChoiceReason::news("In the news")};

// Saves a plan, a feed and a challenge and reads each back.
void savesEveryFileAndReadsItBack(const PlanStore& store) {
    const DailyFeed feed(utc(2026, 3, 4, 12), 5, {{"2026-03-05", 1, "a", "news", "N"}});
    const DailyChallenge challenge{"2026-03-05", 1, 2, 3, "a hint"};
    // The type of the argument selects the file, so the three saves do not overwrite one another.
    store.save(newsPlan);
    store.save(feed);
    store.save(challenge);
    EXPECT_EQ(store.plan(), newsPlan);
    EXPECT_EQ(store.feed(), feed);
    EXPECT_EQ(store.challenge(), challenge);
}

}  // namespace

// Fixes the stored form of a reason: an object with one key named after the case, holding the
// caption under "_0", or an empty object for a rotation.
TEST(PlanStoreTests, PlanReasonsHaveTheirExactJsonForms) {
    struct Case {
        SignChoiceReason reason;
        const char* json;
    };
    const Case cases[] = {
        {SignChoiceReason::occasion("Matariki"), R"({"occasion":{"_0":"Matariki"}})"},
        {SignChoiceReason::news("In the news"), R"({"news":{"_0":"In the news"}})"},
        {SignChoiceReason::manual(""), R"({"manual":{"_0":""}})"},
        {SignChoiceReason::rotation(), R"({"rotation":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const SignOfTheDayPlan plan{utc(2026, 3, 4, 17), 7, c.reason};
        // Parsing first makes the comparison independent of key order and spacing.
        const json written = json::parse(dailyjson::encode(plan));
        EXPECT_EQ(written, (json{{"day", "2026-03-04T17:00:00Z"},
                                 {"signID", 7},
                                 {"reason", json::parse(c.json)}}));
        EXPECT_EQ(dailyjson::decode<SignOfTheDayPlan>(written.dump()), plan);
    }
}

// Covers the reading side of the reason object. Exactly one known key must be present; keys that
// are not known are skipped and do not count.
TEST(PlanStoreTests, ReasonObjectsAreReadByTheirOneCaseKey) {
    const auto readReason = [](const std::string& reason) {
        return dailyjson::decode<SignOfTheDayPlan>(
                   R"({"day":"2026-03-04T17:00:00Z","signID":1,"reason":)" + reason + "}")
            .reason;
    };
    EXPECT_EQ(readReason(R"({"rotation":{},"unknown":1})"), SignChoiceReason::rotation());
    // A rotation has no caption, so the content of its object is not looked at. It must still be
    // an object, as the value 5 below is refused.
    EXPECT_EQ(readReason(R"({"rotation":{"_0":"ignored"}})"), SignChoiceReason::rotation());
    EXPECT_EQ(readReason(R"({"news":{"_0":"T","extra":true}})"), SignChoiceReason::news("T"));

    // These hold no known key, two known keys, and one unknown key. The last counts as zero, so it
    // gives the same error as the empty object.
    for (const char* wrongCount :
         {R"({})", R"({"news":{"_0":"a"},"manual":{"_0":"b"}})", R"({"other":{}})"}) {
        SCOPED_TRACE(wrongCount);
        try {
            readReason(wrongCount);
            // Reached only if decoding succeeded, which would otherwise pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const DailyDecodingError& e) {
            EXPECT_EQ(e.which(), DailyDecodingError::Case::typeMismatch);
            EXPECT_EQ(e.codingPath(), "reason");
            EXPECT_EQ(e.description(), "Invalid number of keys found, expected one.");
        }
    }
    // Here the key count may be right but the value has the wrong shape, or the reason is no
    // object at all. Only the exception type is checked, not its text.
    for (const char* unreadable : {R"({"occasion":{}})", R"({"news":"T"})", R"({"rotation":5})",
                                   R"({"manual":{"_0":3}})", R"("rotation")", R"(null)"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_THROW(readReason(unreadable), DailyDecodingError);
    }
}

TEST(PlanStoreTests, FeedEntriesBecomeReasonsAndPlansBecomeEntries) {
    struct Case {
        const char* reason;
        std::optional<std::string> caption;
        SignChoiceReason expected;
    };
    // Names are matched exactly, so "News" with a capital is as unknown as "party". Unknown names,
    // and occasion or news without a caption, fall back to rotation; a caption given with a
    // rotation is dropped.
    const Case cases[] = {
        {"occasion", "Matariki", SignChoiceReason::occasion("Matariki")},
        {"occasion", std::nullopt, SignChoiceReason::rotation()},
        {"news", std::nullopt, SignChoiceReason::rotation()},
        {"manual", "Picked", SignChoiceReason::manual("Picked")},
        {"rotation", "dropped", SignChoiceReason::rotation()},
        {"party", "dropped", SignChoiceReason::rotation()},
        {"News", "dropped", SignChoiceReason::rotation()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const SignChoiceReason reason(c.reason, c.caption);
        EXPECT_EQ(reason, c.expected);
        EXPECT_EQ(reason.caption(), c.expected.caption());
    }
    // 05:30 NZDT on 6 March stands for 5 March; no rollover is applied again.
    const SignOfTheDayPlan plan{DailyFeed::currentDay(utc(2026, 3, 5, 16, 30)), 9,
                                SignChoiceReason::manual("M")};
    // The plan's day is already 05:30 on 5 March local time. Applying the 06:00 boundary a second
    // time would give 2026-03-04 here.
    EXPECT_EQ(DailyFeed::Day(plan, "gloss"),
              DailyFeed::Day("2026-03-05", 9, "gloss", "manual", "M"));
    const SignOfTheDayPlan rotation{utc(2026, 3, 4, 17), 3, SignChoiceReason::rotation()};
    EXPECT_EQ(DailyFeed::Day(rotation, "g"),
              DailyFeed::Day("2026-03-05", 3, "g", "rotation", std::nullopt));
}

TEST(PlanStoreTests, NothingBeforeTheFirstSaveWhichCreatesTheFolder) {
    TempDir dir;
    // Neither "group" nor "Daily" exists, so the first save must create both levels.
    const PlanStore store(dir / "group" / "Daily");
    EXPECT_EQ(store.plan(), std::nullopt);
    EXPECT_EQ(store.feed(), std::nullopt);
    EXPECT_EQ(store.challenge(), std::nullopt);
    // Reading must leave no trace; the folder may appear only with a save.
    EXPECT_FALSE(fs::exists(store.directory()));

    savesEveryFileAndReadsItBack(store);
    for (const char* name : {"plan.json", "feed.json", "challenge.json"}) {
        EXPECT_TRUE(fs::is_regular_file(store.directory() / name)) << name;
    }
    // No temporary files are left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.directory()), fs::directory_iterator{}),
              3);
}

// Looks a plan up by calendar date instead of by exact time. The calendar passed in decides where
// a date begins and ends, and the 06:00 boundary of the service plays no part: midnight already
// finds the plan.
TEST(PlanStoreTests, PlanForADayOfACalendar) {
    TempDir dir;
    const PlanStore store(dir.path());
    const auto& nz = DailyFeed::nzCalendar();
    EXPECT_EQ(store.plan(utc(2026, 3, 4, 17), nz), std::nullopt);
    store.save(newsPlan);                                              // 06:30 NZDT on 5 March
    EXPECT_EQ(store.plan(utc(2026, 3, 5, 10, 59, 59), nz), newsPlan);  // 23:59:59 the same date
    EXPECT_EQ(store.plan(utc(2026, 3, 4, 11), nz), newsPlan);          // 00:00 the same date
    EXPECT_EQ(store.plan(utc(2026, 3, 5, 11), nz), std::nullopt);      // the next date
    // One second before that midnight, 23:59:59 on 4 March in New Zealand.
    EXPECT_EQ(store.plan(utc(2026, 3, 4, 10, 59, 59), nz), std::nullopt);
    // Another calendar draws other day boundaries.
    const korvala::platform::Calendar utcCalendar("UTC", "en_NZ");
    // In UTC the plan falls on 4 March, so midnight UTC of that date matches. The New Zealand
    // calendar would put this instant at 13:00 on 4 March and find nothing.
    EXPECT_EQ(store.plan(utc(2026, 3, 4, 0), utcCalendar), newsPlan);
    EXPECT_EQ(store.plan(utc(2026, 3, 5, 0), utcCalendar), std::nullopt);
}

// Damaged content must never surface as an exception from a read, because a caller then has only
// one case to handle: no value.
TEST(PlanStoreTests, EveryUnreadableFileReadsAsNothing) {
    // The same text goes into all three files, so the "wrong types" object carries keys from each
    // kind of document.
    const std::pair<const char*, std::string> forms[] = {
        {"empty", ""},
        {"truncated", R"({"day":"2026-03-04T17:00:00Z","signID":1,"reas)"},
        {"garbage", "\x89PNG\r\n"},
        {"array", "[]"},
        {"null", "null"},
        {"wrong types",
         R"({"day":1,"signID":"1","reason":{},"generated":2,"dataVersion":"x","days":{},"displayOrder":[]})"},
        // Whole plans whose only fault is the reason object.
        {"two reason keys",
         R"({"day":"2026-03-04T17:00:00Z","signID":1,"reason":{"news":{"_0":"a"},"manual":{"_0":"b"}}})"},
        {"no reason key", R"({"day":"2026-03-04T17:00:00Z","signID":1,"reason":{}})"},
        {"reason without its text",
         R"({"day":"2026-03-04T17:00:00Z","signID":1,"reason":{"occasion":{}}})"},
    };
    for (const auto& [what, text] : forms) {
        SCOPED_TRACE(what);
        TempDir dir;
        const PlanStore store(dir.path());
        for (const char* name : {"plan.json", "feed.json", "challenge.json"})
            writeRaw(dir / name, text);
        EXPECT_EQ(store.plan(), std::nullopt);
        // The lookup by date reads the same file and has to swallow the same errors.
        EXPECT_EQ(store.plan(utc(2026, 3, 4, 17), DailyFeed::nzCalendar()), std::nullopt);
        EXPECT_EQ(store.feed(), std::nullopt);
        EXPECT_EQ(store.challenge(), std::nullopt);
    }
    // A folder where the file should be reads as nothing too.
    TempDir dir;
    fs::create_directories(dir / "plan.json");
    EXPECT_EQ(PlanStore(dir.path()).plan(), std::nullopt);
}

TEST(PlanStoreTests, WhatIsNoDailyFileIsMovedAsideAndReplacedWithoutBlocking) {
    // Each of these once hung the start in open() or filled the memory.
    const std::pair<const char*, std::function<void(const fs::path&)>> stands[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a 1.5 GB sparse file",
         [](const fs::path& p) {
             writeRaw(p, "{");
             fs::resize_file(p, 1536ull * 1024 * 1024);
         }},
    };
    for (const auto& [what, make] : stands) {
        SCOPED_TRACE(what);
        TempDir dir;
        const PlanStore store(dir.path());
        for (const char* name : {"plan.json", "feed.json", "challenge.json"})
            make(dir / name);
        // It is the read that moves the file aside, each one only its own, so all three must run
        // before the folder is inspected.
        EXPECT_EQ(store.plan(), std::nullopt);
        EXPECT_EQ(store.feed(), std::nullopt);
        EXPECT_EQ(store.challenge(), std::nullopt);
        for (const char* name : {"plan.json", "feed.json", "challenge.json"}) {
            // symlink_status looks at the link itself. A check that followed it would report on
            // /dev/zero, not on whether the link is gone.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
            int aside = 0;
            // Adds one for each name that starts with the file's own name and ".damaged-"; the
            // rest of the name is left open.
            for (const auto& entry : fs::directory_iterator(dir.path()))
                aside +=
                    entry.path().filename().string().rfind(std::string(name) + ".damaged-", 0) == 0;
            EXPECT_EQ(aside, 1) << name;
        }
        // The names must be free again, so normal saving works straight after the move.
        savesEveryFileAndReadsItBack(store);
    }
    // A plan larger than any real one is refused; one at the cap is read.
    TempDir dir;
    const PlanStore store(dir.path());
    std::string padded = dailyjson::encode(newsPlan);
    // The spaces go in after the opening brace, where JSON allows them, and bring the file to
    // exactly maxPlanBytes. Size is then the only thing the two checks below can differ on.
    padded.insert(1, std::string(PlanStore::maxPlanBytes - padded.size(), ' '));
    writeRaw(dir / "plan.json", padded);
    EXPECT_EQ(store.plan(), newsPlan);
    // insert changes padded and returns it, so this file is one byte over the cap.
    writeRaw(dir / "plan.json", padded.insert(1, " "));
    EXPECT_EQ(store.plan(), std::nullopt);
}

TEST(PlanStoreTests, TheDailyFilesAndTheirFolderAreTheUsersAlone) {
    TempDir dir;
    const PlanStore store(dir / "group" / "Daily");
    // With the mask cleared, nothing is taken away from the modes the store asks for, so 0700 and
    // 0600 must come from the store itself. The mask belongs to the whole process and is put back
    // right after the save.
    const mode_t previous = ::umask(0);
    store.save(newsPlan);
    ::umask(previous);
    EXPECT_EQ(fs::status(store.directory()).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(store.directory() / "plan.json").permissions(), fs::perms(0600));
}

TEST(PlanStoreTests, FailedSavesAreReportedAndChangeNothing) {
    TempDir dir;
    // The folder cannot be made: a file stands in its way.
    writeRaw(dir / "blocked", "x");
    // A regular file cannot be a parent folder, so the save has to throw, and the file in the way
    // must survive.
    EXPECT_ANY_THROW(PlanStore(dir / "blocked" / "Daily").save(newsPlan));
    EXPECT_EQ(fileBytes(dir / "blocked"), "x");

    // A caption that is not UTF-8 cannot be encoded: nothing is written, the old plan stays.
    const PlanStore store(dir / "Daily");
    store.save(newsPlan);
    const std::string before = fileBytes(store.directory() / "plan.json");
    // The byte 0xff never occurs in UTF-8. Encoding has to fail before the file is touched, or the
    // old plan would be lost.
    EXPECT_ANY_THROW(
        store.save(SignOfTheDayPlan{utc(2026, 3, 5, 17), 1, SignChoiceReason::news("\xff")}));
    EXPECT_EQ(fileBytes(store.directory() / "plan.json"), before);

    // A folder in place of the file: the write fails and the folder stays.
    fs::create_directories(store.directory() / "feed.json" / "inner");
    // The folder is not empty, so it can neither be replaced by a file nor quietly removed.
    EXPECT_ANY_THROW(store.save(DailyFeed(utc(2026, 3, 4, 12), 1, {})));
    EXPECT_TRUE(fs::is_directory(store.directory() / "feed.json" / "inner"));
}

// The child process saves 300 plans while the parent keeps reading, so a read may fall at any
// moment of a save. The parent must find a complete plan each time, old or new.
TEST(PlanStoreTests, AReaderBesideAWriterInAnotherProcessNeverSeesAPart) {
    TempDir dir;
    const PlanStore store(dir.path());
    // Saved before the fork so that the first read already finds a file; a missing one counts as
    // partial.
    store.save(newsPlan);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int status = 0;
        // A failed save in the child cannot be reported to the test run directly, so it becomes
        // exit status 1, which the parent checks. The child leaves through _exit, so the TempDir
        // destructor does not delete the folder under the parent.
        try {
            for (int i = 0; i < 300; ++i) {
                // Long captions make partial writes likely if writes were not atomic.
                store.save(
                    SignOfTheDayPlan{utc(2026, 3, 4, 17) + std::chrono::seconds{i}, i,
                                     SignChoiceReason::occasion(std::string(4000 + i, 'c'))});
            }
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    int reads = 0;
    int partial = 0;
    int status = 0;
    // With WNOHANG the call returns 0 as long as the child runs. When it has ended, the call
    // returns its pid and fills in status, which ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        ++reads;
        const std::string bytes = fileBytes(dir / "plan.json");
        // Parsing with exceptions off marks bad text as discarded. The raw bytes and the store are
        // read separately, so one round can count two failures.
        if (bytes == "<missing>" || json::parse(bytes, nullptr, false).is_discarded())
            ++partial;
        if (!store.plan())
            ++partial;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Guards against a child that finished before the parent read even once, which would leave the
    // zero below without meaning.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(partial, 0);
    // The loop runs from 0 to 299 and uses the index as the sign, so the last save is the one that
    // remains.
    EXPECT_EQ(store.plan()->signID, 299);
}

TEST(PlanStoreTests, SharedStoreIsTheDailyFolderOfTheGroupContainer) {
    TempDir dir;
    ::setenv("KORVALA_GROUP_CONTAINER", dir.path().c_str(), 1);
    // The variable names the container folder, and the store adds "Daily" to it. Asking for the
    // store does not create anything on disk.
    const PlanStore store = PlanStore::shared("group.com.quorrind.korvala");
    EXPECT_EQ(store.directory(), dir / "Daily");
    EXPECT_FALSE(fs::exists(dir / "Daily"));
    // An unknown group is refused even while the container variable is set, and the error carries
    // the group's name.
    try {
        PlanStore::shared("group.com.example.unknown");
        ADD_FAILURE() << "an unknown group gave a store";
    } catch (const korvala::data::DictionaryStoreError& e) {
        EXPECT_EQ(e, korvala::data::DictionaryStoreError::appGroupUnavailable(
                         "group.com.example.unknown"));
    }
    ::unsetenv("KORVALA_GROUP_CONTAINER");
}

TEST(PlanStoreTests, ChallengeDocumentsRoundTripAndRejectBadForms) {
    const DailyChallenge full{"2026-03-05", 12, 2, 20260301, "Think of the weather"};
    EXPECT_EQ(
        json::parse(dailyjson::encode(full)),
        json::parse(R"({"day":"2026-03-05","signID":12,"displayOrder":2,"dataVersion":20260301,
                              "hint":"Think of the weather"})"));
    EXPECT_EQ(dailyjson::decode<DailyChallenge>(dailyjson::encode(full)), full);

    // A null hint reads the same as none, and keys that are not known are skipped. Writing it
    // again leaves the key out instead of storing null.
    const auto noHint = dailyjson::decode<DailyChallenge>(
        R"({"day":"2026-03-05","signID":1,"displayOrder":0,"dataVersion":1,
                                              "hint":null,"extra":"ignored"})");
    EXPECT_EQ(noHint, (DailyChallenge{"2026-03-05", 1, 0, 1, std::nullopt}));
    EXPECT_EQ(json::parse(dailyjson::encode(noHint)),
              json::parse(R"({"day":"2026-03-05","signID":1,"displayOrder":0,"dataVersion":1})"));
    // An example is identified by sign and display order, here 12 and 2; the day and the data
    // version have no part in it.
    EXPECT_EQ(full.exampleID(), (korvala::data::SignExample::ID{12, 2}));

    // Each document has one fault. The first four lack a required key, and the others give a key
    // the wrong type. The hint may be absent or null, but if it has a value that must be text.
    for (const char* bad : {
             R"({"signID":1,"displayOrder":0,"dataVersion":1})",
             R"({"day":"2026-03-05","displayOrder":0,"dataVersion":1})",
             R"({"day":"2026-03-05","signID":1,"dataVersion":1})",
             R"({"day":"2026-03-05","signID":1,"displayOrder":0})",
             R"({"day":5,"signID":1,"displayOrder":0,"dataVersion":1})",
             R"({"day":"2026-03-05","signID":1,"displayOrder":"0","dataVersion":1})",
             R"({"day":"2026-03-05","signID":1,"displayOrder":0,"dataVersion":1,"hint":false})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(dailyjson::decode<DailyChallenge>(bad), DailyDecodingError);
    }
}
