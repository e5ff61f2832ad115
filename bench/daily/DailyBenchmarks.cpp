// Naming the day is done on every widget request, so the calendar and the day formatter are
// built once per process. These figures compare that with building them per call, and show
// what a widget request costs when the stored feed already has the day.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/DailyService.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/platform/Files.hpp"

using korvala::daily::DailyFeed;
using std::chrono::sys_seconds;

namespace {

const sys_seconds start{std::chrono::seconds{1772643600}};  // 2026-03-04T17:00:00Z

void DayNameWithSharedFormatter(benchmark::State& state) {
    sys_seconds t = start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DailyFeed::dayFormatter().format(DailyFeed::currentDay(t)));
        t += std::chrono::minutes{37};
    }
}
BENCHMARK(DayNameWithSharedFormatter);

void DayNameBuildingTheCalendarEachTime(benchmark::State& state) {
    sys_seconds t = start;
    for (auto _ : state) {
        const korvala::platform::Calendar nz("Pacific/Auckland", "en_NZ");
        sys_seconds day = nz.hour(t) < 6 ? nz.addingDays(t, -1).value_or(t) : t;
        benchmark::DoNotOptimize(nz.format(day, "yyyy-MM-dd"));
        t += std::chrono::minutes{37};
    }
}
BENCHMARK(DayNameBuildingTheCalendarEachTime);

void SevenRollovers(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DailyFeed::rollovers(start, 7));
}
BENCHMARK(SevenRollovers);

// A session that must never be used: the stored feed already has the day.
class NoNetwork final : public korvala::platform::HttpClient {
  public:
    korvala::platform::HttpResponse send(const korvala::platform::HttpRequest&) override {
        std::abort();
    }
    korvala::platform::HttpResponse download(const korvala::platform::HttpRequest&,
                                             const std::filesystem::path&) override {
        std::abort();
    }
};

void RefreshWhenTheDayIsKnown(benchmark::State& state) {
    const auto folder = korvala::platform::files::makeTemporaryDirectory("korvala-bench-daily");
    const korvala::daily::PlanStore store(folder);
    std::vector<DailyFeed::Day> days;
    for (int i = 0; i < 30; ++i) {
        days.emplace_back(DailyFeed::dayFormatter().format(start + std::chrono::days{i}), 100 + i,
                          "gloss", "rotation");
    }
    store.save(DailyFeed(start, 1, days));
    const korvala::daily::DailyService service(store, "https://unused.invalid/daily/feed.json",
                                               std::make_shared<NoNetwork>());
    for (auto _ : state)
        service.refreshFeedIfDayIsUnknown(start + std::chrono::hours{3});
    korvala::platform::files::removeQuietly(folder);
}
BENCHMARK(RefreshWhenTheDayIsKnown);

}  // namespace
BENCHMARK_MAIN();
