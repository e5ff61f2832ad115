/*
 * Drives the updater through its whole life: adopt a store, check for a release, wait, then read
 * the status, the installed version and the store handed over. Most cases replace the fetch step
 * with a lambda, so the result, the error or the file put in place is chosen by the test; the last
 * two use the real refresh over HTTP on the local machine. A check finishes only while the main
 * thread's events run, so a test that starts one must pump events before it looks at the outcome.
 */
#include "korvala/ui/app/DictionaryUpdater.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <condition_variable>
#include <latch>

#include <nlohmann/json.hpp>

#include "DictionaryFixtures.hpp"
#include "MachineZone.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/data/DictionaryReleaseError.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/Iso8601.hpp"

using namespace korvala;
namespace kt = korvala::testing;
using ui::DictionaryUpdater;
using Phase = data::DataRefresh::Phase;

namespace {

// Reuses an application object if the process already has one, since Qt allows only one at a time.
// The arguments are static because QCoreApplication keeps references to argc and argv for its
// whole life. The object is never deleted, so it outlasts every test.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "korvala_ui_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = QCoreApplication::instance()
                                            ? QCoreApplication::instance()
                                            : new QCoreApplication(argc, argv);
    return *instance;
}

// Runs the main thread's events until the updater has finished its check.
void waitForOutcome(DictionaryUpdater& updater) {
    // The application object must exist before events are processed.
    app();
    QElapsedTimer timer;
    timer.start();
    // The 20 second limit turns a check that never ends into a failed assertion instead of a hung
    // run.
    while (updater.isWorking() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // One more pass delivers what was queued while the last status change was handled.
    QCoreApplication::processEvents();
    // A fatal assertion in a helper returns from the helper only, so the calling test still runs
    // its remaining checks.
    ASSERT_FALSE(updater.isWorking());
}

// For 20250301 the tag becomes "v20250301". The .invalid domain is reserved and never resolves;
// the lambdas here only report this release and never download from it.
data::DictionaryRelease release(std::int64_t version) {
    return {"v" + std::to_string(version), version, {}, "https://example.invalid/nzsl.db", 0};
}

// The fixture database as a file with another data version.
std::filesystem::path fixtureWithVersion(const std::filesystem::path& file, std::int64_t version) {
    kt::buildFixtureDatabase(kt::mainDictionaryFixture, file);
    platform::sql::Database::open(file, platform::sql::OpenMode::readWrite)
        ->execute("PRAGMA user_version = " + std::to_string(version));
    return file;
}

TEST(DictionaryUpdater, StartsIdleAndDoesNothingBeforeAVersionIsAdopted) {
    kt::TempDir dir;
    int calls = 0;
    DictionaryUpdater updater(data::DatabaseLocation(dir.path()),
                              [&](auto&&...) -> std::optional<data::DictionaryRelease> {
                                  ++calls;
                                  return std::nullopt;
                              });
    EXPECT_EQ(updater.status(), DictionaryUpdater::Status{DictionaryUpdater::Idle{}});
    EXPECT_EQ(updater.installedVersion(), 0);
    EXPECT_FALSE(updater.installedDate());
    EXPECT_FALSE(updater.isWorking());
    // Without an adopted store there is no current version to compare with, so the call must
    // return without reaching the fetch function.
    updater.checkForUpdate();
    EXPECT_EQ(updater.status(), DictionaryUpdater::Status{DictionaryUpdater::Idle{}});
    EXPECT_EQ(calls, 0);
}

TEST(DictionaryUpdater, InstalledDateUnderAnyTimeZoneSetting) {
    kt::TempDir dir;
    const data::DatabaseLocation location(dir / "Dictionary");
    data::DictionaryStore::installing(fixtureWithVersion(dir / "v.db", 20250301), location);
    DictionaryUpdater updater(location,
                              [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
    // Adopted once, before any zone is set: the loop expects a different instant from the same
    // updater for each zone, so the date has to be worked out at each call.
    updater.adopt(*data::DictionaryStore::openingExistingAt(location));
    // The version 20250301 stands for local midnight on 1 March 2025. At nine hours ahead of UTC
    // that is 15:00 on 28 February; in Auckland, on daylight time and thirteen hours ahead, 11:00
    // on 28 February; in New York, five hours behind, 05:00 on 1 March. The unknown zone name is
    // expected to act as UTC.
    const struct {
        std::optional<std::string> tz;
        std::optional<std::string> instant;  // absent: the start of the day wherever ICU puts it
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"UTC0", "2025-03-01T00:00:00Z"},
        {"NZST-12NZDT", std::nullopt},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", std::nullopt},
        {"JST-9", "2025-02-28T15:00:00Z"},
        {"", "2025-03-01T00:00:00Z"},
        {"Nowhere/Atlantis", "2025-03-01T00:00:00Z"},
        {"Pacific/Auckland", "2025-02-28T11:00:00Z"},
        {":Pacific/Auckland", "2025-02-28T11:00:00Z"},
        {"America/New_York", "2025-03-01T05:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz.value_or("(unset)"));
        kt::MachineZone zone(c.tz);
        std::optional<std::chrono::sys_seconds> date;
        ASSERT_NO_THROW(date = updater.installedDate());
        ASSERT_TRUE(date);
        // Checked for every row, also those without a fixed instant: read back in the local
        // calendar, the date must be midnight on the same day.
        EXPECT_EQ(platform::Calendar::local("en_NZ").dateTime(*date),
                  (platform::Calendar::DateTime{2025, 3, 1, 0, 0, 0}));
        if (c.instant) {
            EXPECT_EQ(platform::formatIso8601(*date), *c.instant);
        }
    }
}

// The version is read as year, month and day digits, and gives a date only when they form an
// accepted day. 20251301 fails on month 13 and 20250100 on day 0; 19991231 is a real day but lies
// before the accepted range, and a negative number is refused. The installed version is still
// reported unchanged in each case.
TEST(DictionaryUpdater, InstalledDateOnlyForARealDay) {
    const platform::Calendar local = platform::Calendar::local("en_NZ");
    struct Row {
        std::int64_t version;
        std::optional<platform::Calendar::DateTime> day;
    };
    for (const Row& r : {Row{20000101, platform::Calendar::DateTime{2000, 1, 1, 0, 0, 0}},
                         Row{21001231, platform::Calendar::DateTime{2100, 12, 31, 0, 0, 0}},
                         Row{20251301, std::nullopt}, Row{20250100, std::nullopt},
                         Row{19991231, std::nullopt}, Row{-20250301, std::nullopt}}) {
        // A fresh folder for each row, so no row meets a dictionary installed by an earlier one.
        kt::TempDir dir;
        const data::DatabaseLocation location(dir / "Dictionary");
        data::DictionaryStore::installing(fixtureWithVersion(dir / "v.db", r.version), location);
        DictionaryUpdater updater(
            location, [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
        updater.adopt(*data::DictionaryStore::openingExistingAt(location));
        EXPECT_EQ(updater.installedVersion(), r.version);
        const auto date = updater.installedDate();
        EXPECT_EQ(date.has_value(), r.day.has_value()) << r.version;
        if (date && r.day) {
            EXPECT_EQ(local.dateTime(*date), *r.day) << r.version;
        }
    }
}

TEST(DictionaryUpdater, OneCheckAtATimeEndingUpToDate) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir.path());
    // Holds the first check inside its fetch, so the second request surely arrives while one is
    // running. It opens only after checkForUpdate has returned, so a fetch run within that call
    // would block for good. Declared before the updater, it also outlives it.
    std::latch release(1);
    // Atomic because the fetch runs off the main thread while the test owns the counter.
    std::atomic<int> calls = 0;
    DictionaryUpdater updater(data::DatabaseLocation(dir / "Dictionary"),
                              [&](auto&&...) -> std::optional<data::DictionaryRelease> {
                                  ++calls;
                                  release.wait();
                                  return std::nullopt;
                              });
    int installed = 0;
    updater.setOnInstalled([&](auto) { ++installed; });
    // Shared with the slot by value: this variable is destroyed before the updater, and the slot's
    // own copy keeps the counter alive until the connection goes.
    auto versionNotices = std::make_shared<int>(0);
    QObject::connect(&updater, &DictionaryUpdater::installedVersionChanged,
                     [versionNotices] { ++*versionNotices; });
    updater.adopt(*store);
    // Adopting the same version again changes nothing, so only the first call gives a notice.
    updater.adopt(*store);
    EXPECT_EQ(*versionNotices, 1);
    updater.checkForUpdate();
    EXPECT_TRUE(updater.isWorking());
    updater.checkForUpdate();
    release.count_down();
    waitForOutcome(updater);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(updater.status(), DictionaryUpdater::Status{DictionaryUpdater::UpToDate{}});
    EXPECT_EQ(installed, 0);
}

TEST(DictionaryUpdater, ARefreshFailureShowsItsMessage) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir.path());
    DictionaryUpdater updater(data::DatabaseLocation(dir / "Dictionary"),
                              [&](auto&&...) -> std::optional<data::DictionaryRelease> {
                                  // Thrown off the main thread, so the updater has to catch it and
                                  // carry its message back as a status.
                                  throw data::RefreshError::network(503);
                              });
    updater.adopt(*store);
    updater.checkForUpdate();
    waitForOutcome(updater);
    EXPECT_EQ(updater.status(),
              DictionaryUpdater::Status{DictionaryUpdater::Failed{"The server returned 503."}});
}

TEST(DictionaryUpdater, ProgressFromAnotherThreadNeverOverwritesTheOutcome) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir.path());
    const data::DatabaseLocation location(dir / "Dictionary");
    const auto newer = fixtureWithVersion(dir / "newer.db", 20250301);
    DictionaryUpdater updater(location, [&](const data::DatabaseLocation& at, std::int64_t current,
                                            const std::function<void(const Phase&)>& progress) {
        // The fetch is given the adopted store's version, the one a release must beat.
        EXPECT_EQ(current, kt::mainDictionaryVersion);
        progress(Phase::checking());
        progress(Phase::downloading(release(20250301)));
        progress(Phase::validating());
        progress(Phase::installing());
        // Really swaps the file, because the updater opens the store it hands over from this
        // location once the fetch returns.
        data::DictionaryStore::installing(newer, at);
        return std::optional(release(20250301));
    });
    std::vector<DictionaryUpdater::Status> seen;
    // Connected without a context object, so the slot runs in whichever thread emits. The plain
    // vector therefore relies on the status changing on the main thread only.
    QObject::connect(&updater, &DictionaryUpdater::statusChanged,
                     [&] { seen.push_back(updater.status()); });
    std::vector<std::shared_ptr<data::DictionaryStore>> handed;
    updater.setOnInstalled([&](auto s) { handed.push_back(s); });
    updater.adopt(*store);
    updater.checkForUpdate();
    waitForOutcome(updater);

    using S = DictionaryUpdater::Status;
    // The whole sequence is compared: a phase that was lost, repeated or delivered after Installed
    // would show as a difference.
    const std::vector<S> expected{
        S{DictionaryUpdater::Working{Phase::checking()}},
        S{DictionaryUpdater::Working{Phase::downloading(release(20250301))}},
        S{DictionaryUpdater::Working{Phase::validating()}},
        S{DictionaryUpdater::Working{Phase::installing()}},
        S{DictionaryUpdater::Installed{20250301}}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(updater.installedVersion(), 20250301);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]->dataVersion(), 20250301);
    EXPECT_EQ(store->dataVersion(), kt::mainDictionaryVersion);  // the old store still reads
    EXPECT_TRUE(store->sign(1));
    ASSERT_TRUE(updater.installedDate());
    // The start of 1 March 2025 in the user's own calendar.
    const platform::Calendar local = platform::Calendar::local("en_NZ");
    EXPECT_EQ(local.dateTime(*updater.installedDate()),
              (platform::Calendar::DateTime{2025, 3, 1, 0, 0, 0}));
}

TEST(DictionaryUpdater, ANewFileThatWillNotOpenIsRolledBack) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir.path());
    const data::DatabaseLocation location(dir / "Dictionary");
    DictionaryUpdater updater(
        location, [&](const data::DatabaseLocation& at, std::int64_t, const auto&) {
            // A swap that put an unusable file in place.
            platform::files::writeAtomically(at.databaseURL(), "not a database at all");
            // Reports success all the same, so the bad file comes to light only when the updater
            // tries to open it.
            return std::optional(release(20250301));
        });
    int installed = 0;
    updater.setOnInstalled([&](auto) { ++installed; });
    updater.adopt(*store);
    updater.checkForUpdate();
    waitForOutcome(updater);
    EXPECT_TRUE(std::holds_alternative<DictionaryUpdater::Failed>(updater.status()));
    EXPECT_EQ(updater.installedVersion(), kt::mainDictionaryVersion);
    EXPECT_EQ(installed, 0);
    // Opened afresh from disk, which shows that the old file is back in place and not merely still
    // held open by the earlier store.
    EXPECT_EQ(data::DictionaryStore::openingExistingAt(location)->dataVersion(),
              kt::mainDictionaryVersion);
    EXPECT_FALSE(std::filesystem::exists(dir / "Dictionary" / "previous-nzsl.db"));
}

TEST(DictionaryUpdater, AnUnreachableServerIsOnePlainSentenceWithTheDetailBehindIt) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir.path());
    // Kept outside the block because the address is needed after the server is gone.
    std::string url;
    {
        // A port that was just served on and is closed now: nothing answers there.
        kt::TestHttpServer server;
        url = server.url("/releases/latest");
    }
    DictionaryUpdater updater(data::DatabaseLocation(dir / "Dictionary"),
                              data::DataRefresh(url, std::make_shared<platform::CurlHttpClient>()));
    updater.adopt(*store);
    updater.checkForUpdate();
    waitForOutcome(updater);
    // Points into the updater's own status, so it holds only until the status next changes.
    const auto* failed = std::get_if<DictionaryUpdater::Failed>(&updater.status());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->description,
              "Korvala could not reach the dictionary server. Check the connection and try "
              "again.");
    // The address and the transport's own words are the detail, never the sentence.
    EXPECT_NE(failed->details.find("127.0.0.1"), std::string::npos) << failed->details;
    EXPECT_EQ(failed->description.find("127.0.0.1"), std::string::npos);
}

TEST(DictionaryUpdater, EndToEndAgainstAReleaseServer) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir.path());
    const data::DatabaseLocation location(dir / "Dictionary");
    const auto newer = fixtureWithVersion(dir / "newer.db", 20250301);
    kt::TestHttpServer server;
    const std::string body = platform::files::readFile(newer);
    // The asset keeps the name nzsl.db whichever path is passed; only its download address
    // differs. The tag v2025.03.01 agrees with the version 20250301 written into the served file.
    auto listing = [&](const std::string& asset) {
        return nlohmann::json{
            {"tag_name", "v2025.03.01"},
            {"published_at", "2025-03-01T00:00:00Z"},
            {"assets", {{{"name", "nzsl.db"}, {"browser_download_url", server.url(asset)}}}}}
            .dump();
    };
    server.serve("/releases/latest", listing("/nzsl.db"), "application/json");
    server.serve("/nzsl.db", body);
    // The first third of the file still begins with a proper SQLite header, so a look at the
    // opening bytes alone would not reveal the damage.
    server.serve("/broken.db", body.substr(0, body.size() / 3));

    auto client = std::make_shared<platform::CurlHttpClient>();
    {
        // A truncated download leaves the old dictionary in use.
        server.serve("/releases/latest", listing("/broken.db"), "application/json");
        DictionaryUpdater updater(location,
                                  data::DataRefresh(server.url("/releases/latest"), client));
        updater.adopt(*store);
        updater.checkForUpdate();
        waitForOutcome(updater);
        EXPECT_TRUE(std::holds_alternative<DictionaryUpdater::Failed>(updater.status()));
        EXPECT_EQ(data::DictionaryStore::openingExistingAt(location)->dataVersion(),
                  kt::mainDictionaryVersion);
    }
    // The listing now points at the whole file, and a second updater on the same location shows
    // that the failed attempt does not block a later one.
    server.serve("/releases/latest", listing("/nzsl.db"), "application/json");
    DictionaryUpdater updater(location, data::DataRefresh(server.url("/releases/latest"), client));
    std::shared_ptr<data::DictionaryStore> handed;
    updater.setOnInstalled([&](auto s) { handed = s; });
    updater.adopt(*store);
    updater.checkForUpdate();
    waitForOutcome(updater);
    EXPECT_EQ(updater.status(), DictionaryUpdater::Status{DictionaryUpdater::Installed{20250301}});
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->dataVersion(), 20250301);
    EXPECT_TRUE(store->sign(1));  // the store opened before keeps reading its file
}

}  // namespace
