// The cost of one widget request as the host pays it: a whole process run. A timeline of seven
// entries (offline, the sample dictionary installed, a stored feed covering every date) is
// compared with `describe`, which touches no file. The counter "ratioToDescribe" gives the one
// figure against the other from the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Iso8601.hpp"
#include "korvala/platform/Sqlite.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kNow = "2026-12-18T09:00:00Z";

// A container holding the installed sample dictionary and a feed of ten days from today.
class Container {
  public:
    Container()
        : folder_(korvala::platform::files::makeTemporaryDirectory("korvala-bench-widget")) {
        const fs::path sample = fs::path(KORVALA_BUILD_SHARE_DIR) / "nzsl.db";
        korvala::data::DictionaryStore::installing(
            sample, korvala::data::DatabaseLocation(folder_ / "Dictionary"));
        auto db = korvala::platform::sql::Database::open(
            sample, korvala::platform::sql::OpenMode::readOnly);
        std::vector<std::int64_t> ids;
        db->forEachRow("SELECT id FROM words WHERE picture IS NOT NULL ORDER BY id LIMIT 10", {},
                       [&](const korvala::platform::sql::Row& row) {
                           ids.push_back(row[std::size_t{0}].integer().value_or(0));
                           return true;
                       });
        std::vector<korvala::daily::DailyFeed::Day> days;
        for (int d = 0; d < 10; ++d) {
            korvala::daily::DailyFeed::Day day;
            day.day = std::string("2026-12-").append(std::to_string(18 + d));
            day.signID = ids.empty() ? 0 : ids[d % ids.size()];
            day.reason = "rotation";
            days.push_back(std::move(day));
        }
        korvala::daily::PlanStore(folder_ / "Daily")
            .save(korvala::daily::DailyFeed(
                *korvala::platform::parseIso8601("2026-12-17T00:00:00Z"), 20261201, days));
    }
    ~Container() { korvala::platform::files::removeQuietly(folder_); }
    const fs::path& folder() const { return folder_; }

  private:
    fs::path folder_;
};

const Container& container() {
    static const Container instance;
    return instance;
}

// Runs korvala-widgets with the arguments, its output thrown away; throws unless it exits 0.
void runWidgets(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{KORVALA_WIDGETS_EXECUTABLE,
                                 "--container",
                                 container().folder().string(),
                                 "--offline",
                                 "--now",
                                 kNow};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start korvala-widgets");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("korvala-widgets failed");
}

double secondsFor(const std::vector<std::string>& arguments, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        runWidgets(arguments);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_DescribeProcess(benchmark::State& state) {
    container();
    for (auto _ : state)
        runWidgets({"describe"});
}
BENCHMARK(BM_DescribeProcess)->Unit(benchmark::kMillisecond);

void BM_SignOfTheDayTimelineProcess(benchmark::State& state) {
    container();
    // Both figures from this run, before the timed loop.
    const double timeline = secondsFor({"timeline", "SignOfTheDay"}, 10);
    const double describe = secondsFor({"describe"}, 10);
    state.counters["ratioToDescribe"] = timeline / describe;
    for (auto _ : state)
        runWidgets({"timeline", "SignOfTheDay"});
}
BENCHMARK(BM_SignOfTheDayTimelineProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
