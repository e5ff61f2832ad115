// Search, spelling correction, example search, browse and indexing on a generated dictionary of
// realistic size, each set beside the same raw FTS5 MATCH query run through the SQLite C API
// on the same file. Every benchmark reports its median and 99th percentile per call, the raw
// query's median and their ratio; a summary table is printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DictionaryGenerator.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Sqlite.hpp"

using namespace korvala;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    double medianUs = 0, p99Us = 0, rawMedianUs = 0;
};
std::map<std::string, Figures>& summary() {
    static std::map<std::string, Figures> figures;
    return figures;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

/// The generated dictionary, installed once (full-text tables and indexes built) for all runs.
struct Environment {
    std::filesystem::path folder = platform::files::makeTemporaryDirectory("korvala-bench");
    bench::GeneratedDictionary dictionary = bench::generateDictionary(folder / "source.db");
    data::DatabaseLocation location{folder / "Dictionary"};
    std::shared_ptr<data::DictionaryStore> store =
        data::DictionaryStore::installing(dictionary.file, location);
    std::shared_ptr<platform::sql::Database> raw =
        platform::sql::Database::open(location.databaseURL(), platform::sql::OpenMode::readOnly);

    ~Environment() {
        raw.reset();
        store.reset();
        platform::files::removeQuietly(folder);
    }

    /// The median time of a raw MATCH query on `table`, stepping through every row.
    double rawMatchUs(const std::string& table, const std::string& phrase, int runs = 200) {
        const std::string text = "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?";
        auto stmt = raw->prepareStatement(text);
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            int rows = 0;
            stmt.forEach({phrase}, [&](const platform::sql::Cursor&) {
                ++rows;
                return true;
            });
            benchmark::DoNotOptimize(rows);
            samples.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        return percentile(samples, 0.5);
    }

    /// A gloss of at least `length` letters made only of lower-case letters.
    std::string plainGloss(std::size_t length) const {
        for (const auto& g : dictionary.glosses) {
            if (g.size() >= length &&
                std::all_of(g.begin(), g.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
                return g;
            }
        }
        throw std::runtime_error("no plain gloss");
    }
};

Environment& environment() {
    static Environment env;
    return env;
}

std::string phrase(const std::string& term, bool prefix) {
    return "\"" + term + "\"" + (prefix ? "*" : "");
}

/// Times `body` per call, then records median, p99, the raw baseline and the ratio.
void measure(benchmark::State& state, const std::string& name, double rawUs,
             const std::function<void()>& body) {
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Figures f{percentile(samples, 0.5), percentile(samples, 0.99), rawUs};
    summary()[name] = f;
    state.counters["median_us"] = f.medianUs;
    state.counters["p99_us"] = f.p99Us;
    state.counters["raw_fts_us"] = f.rawMedianUs;
    state.counters["ratio"] = f.rawMedianUs > 0 ? f.medianUs / f.rawMedianUs : 0;
}

/// A search keystroke: the search, and the spelling correction when it finds nothing.
void keystroke(data::DictionaryStore& store, const std::string& term) {
    auto hits = store.search({term, {}, true, 50});
    if (hits.empty()) {
        if (auto corrected = store.spellingCorrection(term))
            hits = store.search({*corrected, {}, true, 50});
    }
    benchmark::DoNotOptimize(hits);
}

void searchCase(benchmark::State& state, const std::string& name, const std::string& term,
                bool prefix) {
    auto& env = environment();
    const double raw =
        env.rawMatchUs("sign_fts", phrase(data::DictionaryStore::normalise(term), prefix));
    measure(state, name, raw, [&] { keystroke(*env.store, term); });
}

void BM_SearchPrefix1(benchmark::State& s) {
    searchCase(s, "search prefix 1 letter", "a", true);
}
void BM_SearchPrefix2(benchmark::State& s) {
    searchCase(s, "search prefix 2 letters", "ho", true);
}
void BM_SearchPrefix5(benchmark::State& s) {
    searchCase(s, "search prefix 5 letters", environment().plainGloss(7).substr(0, 5), true);
}
void BM_SearchExactGloss(benchmark::State& s) {
    searchCase(s, "search exact gloss", environment().plainGloss(6), false);
}
void BM_SearchMaoriWord(benchmark::State& s) {
    searchCase(s, "search Maori word", environment().dictionary.maoriGlosses.at(10), true);
}
void BM_SearchTwoWordPhrase(benchmark::State& s) {
    searchCase(s, "search two-word phrase", environment().dictionary.phrases.at(3), true);
}
void BM_SearchNoMatchWithCorrection(benchmark::State& s) {
    // A known gloss with two letters swapped: nothing matches, the correction finds it.
    std::string typo = environment().plainGloss(8);
    std::swap(typo[2], typo[3]);
    typo += "q";
    environment().store->spellingCorrection(
        typo);  // the index is built once per store, not per keystroke
    searchCase(s, "keystroke: no match, corrected", typo, true);
}

void BM_SpellingIndexBuild(benchmark::State& state) {
    auto& env = environment();
    const double raw = env.rawMatchUs("sign_fts", phrase("a", true));
    measure(state, "spelling index build (fresh store)", raw, [&] {
        auto store = data::DictionaryStore::openingExistingAt(env.location);
        benchmark::DoNotOptimize(store->spellingCorrection("zzzzzzz"));
    });
}

void BM_SearchExamples(benchmark::State& state) {
    auto& env = environment();
    const std::string term = env.plainGloss(5).substr(0, 4);
    const double raw = env.rawMatchUs("example_fts", phrase(term, true));
    measure(state, "searchExamples", raw,
            [&] { benchmark::DoNotOptimize(env.store->searchExamples(term, 50)); });
}

void BM_Browse(benchmark::State& state) {
    auto& env = environment();
    data::SearchFilters filters;
    std::string name = "browse ";
    switch (state.range(0)) {
        case 0:
            name += "no filter";
            break;
        case 1:
            filters.topic = env.dictionary.topics.at(0);
            name += "topic";
            break;
        case 2:
            filters.handshape = "1.2.";
            name += "handshape group";
            break;
        case 3:
            filters.handshape = env.dictionary.handshapes.at(4);
            name += "handshape code";
            break;
        case 4:
            filters.locationCode = env.dictionary.locationCodes.at(2);
            name += "location";
            break;
        case 5:
            filters.usage = "rare";
            name += "usage";
            break;
        case 6:
            filters.wordClass = "noun";
            name += "word class";
            break;
    }
    const double raw = env.rawMatchUs("sign_fts", phrase("a", true));
    measure(state, name, raw, [&] { benchmark::DoNotOptimize(env.store->browse(filters, 50)); });
}

void BM_InstallIndexing(benchmark::State& state) {
    auto& env = environment();
    const double raw = env.rawMatchUs("sign_fts", phrase("a", true));
    int round = 0;
    measure(state, "install and index whole database", raw, [&] {
        const data::DatabaseLocation fresh(env.folder / ("install-" + std::to_string(round++)));
        benchmark::DoNotOptimize(data::DictionaryStore::installing(env.dictionary.file, fresh));
        platform::files::removeQuietly(fresh.directory());
    });
}

BENCHMARK(BM_SearchPrefix1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPrefix2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPrefix5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchExactGloss)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchMaoriWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchTwoWordPhrase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchNoMatchWithCorrection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchExamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Browse)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstallIndexing)->Unit(benchmark::kMillisecond)->Iterations(5);

void printSummary() {
    std::printf("\n%-40s %12s %12s %14s %8s\n", "measurement", "median ms", "p99 ms", "raw FTS5 ms",
                "ratio");
    for (const auto& [name, f] : summary()) {
        std::printf("%-40s %12.3f %12.3f %14.3f %8.1f\n", name.c_str(), f.medianUs / 1000,
                    f.p99Us / 1000, f.rawMedianUs / 1000,
                    f.rawMedianUs > 0 ? f.medianUs / f.rawMedianUs : 0.0);
    }
    std::printf(
        "\ntargets: keystroke <= 2 ms median, <= 5 ms p99; spelling index build < 50 ms;"
        " indexing 5,000 signs and 15,000 sentences < 1 s.\n"
        "browse, index build and install have no MATCH of their own: their raw figure is a "
        "one-letter"
        " prefix MATCH on sign_fts.\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
