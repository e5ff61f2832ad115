// The practice pool at dictionary size (15,000 example sentences): building it counts each
// length class once, so counting a length choice only reads that table (compare CountOf with
// FilterThenCount), and a session draw costs one shuffle of one copy.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "korvala/practice/PracticePool.hpp"

namespace {

using korvala::practice::PracticeItem;
using korvala::practice::PracticePool;

std::vector<PracticeItem> sentences() {
    std::vector<PracticeItem> items;
    items.reserve(15000);
    for (std::int64_t i = 0; i < 15000; ++i) {
        std::string reference;
        const std::int64_t words = 3 + i % 18;  // 3 to 20 words: every length class
        for (std::int64_t w = 0; w < words; ++w)
            reference += (w ? " word" : "Word");
        reference += '.';
        items.push_back(PracticeItem{{i / 3, i % 3},
                                     i / 3,
                                     reference,
                                     "https://media.example/e" + std::to_string(i) + ".mp4"});
    }
    return items;
}

void BuildPool(benchmark::State& state) {
    const auto items = sentences();
    for (auto _ : state)
        benchmark::DoNotOptimize(PracticePool(items));
}
BENCHMARK(BuildPool);

void CountOf(benchmark::State& state) {
    const PracticePool pool(sentences());
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.count({PracticeItem::Length::medium}));
}
BENCHMARK(CountOf);

void FilterThenCount(benchmark::State& state) {
    const PracticePool pool(sentences());
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.filtered({PracticeItem::Length::medium}).count());
}
BENCHMARK(FilterThenCount);

void DrawSession(benchmark::State& state) {
    const PracticePool pool(sentences());
    std::uint64_t seed = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.session(10, seed++));
}
BENCHMARK(DrawSession);

}  // namespace

BENCHMARK_MAIN();
