// The local stand-in for the system's web service that `make run` starts: its documents, and
// the program serving them to the widgets on the loopback host.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "SampleDailyDocuments.hpp"
#include "WidgetTestSupport.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/platform/CurlHttpClient.hpp"

// Checks the sample feed and challenge in two ways: built directly from a store opened on an
// installed copy of the sample dictionary, and fetched over HTTP from the separate service
// program. Both sides get the same fixed instant and the same dictionary, so a served document can
// be compared for equality with one built in the test. The helper class holds the child process
// and the pipe from its standard output. Its constructor waits for the first printed line, the
// service's address, which the tests check before they use it.
extern char** environ;

namespace korvala::testing {
namespace {

using std::chrono::sys_seconds;

const std::filesystem::path kSampleDictionary = KORVALA_BUILD_SHARE_DIR "/nzsl.db";

// The shipped sample dictionary, installed into `folder` as the programs install it.
data::DatabaseLocation installSample(const std::filesystem::path& folder) {
    const data::DatabaseLocation location(folder / "Dictionary");
    data::DictionaryStore::installing(kSampleDictionary, location);
    return location;
}

// The parse result is dereferenced without a check, so callers must pass a well-formed timestamp.
sys_seconds at(const char* iso) {
    return *platform::parseIso8601(iso);
}

TEST(SampleDailyDocuments, PlanASafeSignForEachDayAroundToday) {
    TempDir dir;
    const auto store = data::DictionaryStore::openingExistingAt(installSample(dir.path()));
    const widget::SampleDailyDocuments documents(*store);

    // Without explicit spans the feed reaches seven days either way: 7 + 1 + 7 = 15 entries, with
    // today at index 7.
    const auto feed = documents.feed(at(kEvening));
    ASSERT_EQ(feed.days.size(), 15u);
    EXPECT_EQ(feed.days.front().day, "2026-12-11");
    EXPECT_EQ(feed.days[7].day, "2026-12-18");
    EXPECT_EQ(feed.days.back().day, "2026-12-25");
    EXPECT_EQ(feed.generated, at(kEvening));
    EXPECT_EQ(feed.dataVersion, store->dataVersion());
    // Counted so that the bounds below prove the sample holds both captioned and uncaptioned days;
    // otherwise one of the two reasons would go unchecked.
    std::size_t captioned = 0;
    std::set<std::int64_t> signs;
    for (const auto& day : feed.days) {
        SCOPED_TRACE(day.day);
        EXPECT_TRUE(store->isSafeForWork(day.signID));
        EXPECT_EQ(day.gloss, store->sign(day.signID)->gloss);
        EXPECT_EQ(day.reason, day.caption ? "manual" : "rotation");
        captioned += day.caption ? 1 : 0;
        signs.insert(day.signID);
    }
    EXPECT_GT(captioned, 0u);
    EXPECT_LT(captioned, feed.days.size());
    EXPECT_GT(signs.size(), 1u);

    // The same day gives the same sign, whenever and wherever it is asked for; before 06:00
    // in New Zealand it is still the previous day.
    const widget::SampleDailyDocuments again(*store);
    // Seven days before the 20th is the 13th, so index 5 of this feed is the 18th, the day at
    // index 7 of the first one.
    const auto later = again.feed(at("2026-12-20T09:00:00Z"), 7, 7);
    EXPECT_EQ(later.days[5], feed.days[7]);
    const auto early = again.feed(at("2026-12-18T16:30:00Z"), 0, 0);  // 05:30 on the 19th
    ASSERT_EQ(early.days.size(), 1u);
    EXPECT_EQ(early.days[0], feed.days[7]);

    // Written in the feed's own form, it reads back as it was.
    EXPECT_EQ(daily::dailyjson::decode<daily::DailyFeed>(daily::dailyjson::encode(feed)), feed);
}

TEST(SampleDailyDocuments, SetAChallengeOnAnExampleOfASafeSign) {
    TempDir dir;
    const auto store = data::DictionaryStore::openingExistingAt(installSample(dir.path()));
    const widget::SampleDailyDocuments documents(*store);
    // One challenge can only show a hint or the lack of one, so the set gathers both outcomes over
    // several days.
    std::set<bool> hinted;
    for (const char* instant : {kEvening, kRollover19, kRollover20, kRollover21,
                                "2026-12-22T09:00:00Z", "2026-12-23T09:00:00Z"}) {
        SCOPED_TRACE(instant);
        const auto challenge = documents.challenge(at(instant));
        ASSERT_TRUE(challenge);
        EXPECT_EQ(challenge->day, daily::DailyFeed::dayFormatter().format(
                                      daily::DailyFeed::currentDay(at(instant))));
        EXPECT_TRUE(store->isSafeForWork(challenge->signID));
        bool found = false;
        // A challenge names its example by sign and display order. The example found must also
        // have a translation and a video.
        for (const auto& example : store->examples(challenge->signID))
            found = found || (example.displayOrder == challenge->displayOrder &&
                              example.translation && example.videoURL);
        EXPECT_TRUE(found);
        hinted.insert(challenge->hint.has_value());
        EXPECT_EQ(
            daily::dailyjson::decode<daily::DailyChallenge>(daily::dailyjson::encode(*challenge)),
            *challenge);
    }
    EXPECT_EQ(hinted.size(), 2u) << "some challenges carry a hint, some do not";
}

// The program, started as `make run` starts it; stopped with SIGTERM when the test ends.
class SampleService {
  public:
    explicit SampleService(const std::vector<std::string>& arguments) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, so the test can read what the
        // program prints.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> all{KORVALA_SAMPLE_DAILY_SERVICE_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // The pointers refer to the strings held in `all`, so they are taken only after the last
        // insertion; growing the vector later would leave them dangling.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The test's own copy of the write end is closed first. A child that exits without
        // printing then gives end of file here instead of a read that never returns.
        out_ = ::fdopen(pipeFds[0], "r");
        char line[256] = {};
        // The line break is cut off. If nothing could be read, the address stays empty, which the
        // tests assert against.
        if (std::fgets(line, sizeof line, out_))
            address_ = std::string(line, std::strcspn(line, "\n"));
    }
    ~SampleService() {
        // The id is 0 once stop() has run. Calling kill with 0 would signal the test's own process
        // group, so the guard is needed. The pipe is closed only after the wait, so the child
        // never writes to a pipe without a reader.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_)
            std::fclose(out_);
    }
    const std::string& address() const { return address_; }
    /// Stops the program and gives its exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The child has been reaped, so its id may be reused; clearing it keeps the destructor
        // from signalling another process.
        pid_ = 0;
        // Gives -1 when a signal ended the program, which keeps that case apart from a normal
        // exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = 0;
    FILE* out_ = nullptr;
    std::string address_;
};

TEST(SampleDailyService, ServesTheDocumentsOnTheLoopbackHostUntilStopped) {
    TempDir dir;
    const auto location = installSample(dir.path());
    SampleService service({"--now", kEvening, "--dictionary", location.directory().string()});
    ASSERT_TRUE(service.address().starts_with("http://127.0.0.1:")) << service.address();

    const auto store = data::DictionaryStore::openingExistingAt(location);
    const widget::SampleDailyDocuments documents(*store);
    platform::CurlHttpClient http;
    platform::HttpRequest request;
    request.url = service.address() + "/daily/feed.json";
    const auto feed = http.send(request);
    EXPECT_EQ(feed.status, 200);
    // Compares decoded values rather than text, so the layout of the served JSON does not matter.
    EXPECT_EQ(daily::dailyjson::decode<daily::DailyFeed>(feed.body), documents.feed(at(kEvening)));
    request.url = service.address() + "/daily/challenge.json";
    const auto challenge = http.send(request);
    EXPECT_EQ(challenge.status, 200);
    EXPECT_EQ(daily::dailyjson::decode<daily::DailyChallenge>(challenge.body),
              *documents.challenge(at(kEvening)));
    // Zero requires the program to handle SIGTERM and exit normally; being killed by the signal
    // would give -1.
    EXPECT_EQ(service.stop(), 0);
}

TEST(SampleDailyService, AFreshMachineShowsTodaysSignFromTheStandIn) {
    WidgetContainer box;
    // The widget program and the service read the same dictionary, and no feed is stored, so the
    // day's plan has to come from the service.
    installSample(box.container());
    SampleService service(
        {"--now", kEvening, "--dictionary", (box.container() / "Dictionary").string()});
    ASSERT_FALSE(service.address().empty());
    ::setenv("KORVALA_DAILY_SERVICE", service.address().c_str(), 1);
    const auto result = box.run({"--now", kEvening, "timeline", "SignOfTheDay"});
    ::unsetenv("KORVALA_DAILY_SERVICE");
    // The variable is already removed here, because a failed ASSERT leaves the test at once and
    // would otherwise keep it set for later tests.
    ASSERT_EQ(result.status, 0) << result.err;

    const auto store = data::DictionaryStore::openingExistingAt(
        data::DatabaseLocation(box.container() / "Dictionary"));
    const auto today = widget::SampleDailyDocuments(*store).feed(at(kEvening)).days[7];
    const auto entry = result.json()["entries"][0];
    EXPECT_EQ(entry["signID"], today.signID) << result.out;
    EXPECT_EQ(entry["gloss"], today.gloss);
}

}  // namespace
}  // namespace korvala::testing
