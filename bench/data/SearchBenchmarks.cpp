// Search, spelling correction, example search, browse and indexing on a generated dictionary of
// realistic size (5,000 signs, 15,000 sentences). Every query and browse kind is timed through
// the store and beside it as raw SQL that returns the same ranked rows, run through a statement
// prepared once, stepping the rows without building records. Each reports median and 99th
// percentile per call for both, and the ratio of the medians; a summary table is printed last.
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
    double medianUs = 0, p99Us = 0, rawMedianUs = 0, rawP99Us = 0;
};

/// Median and 99th percentile of one set of samples, in microseconds.
struct Timing {
    double medianUs = 0, p99Us = 0;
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
    std::shared_ptr<platform::sql::Database> raw_ =
        platform::sql::Database::open(location.databaseURL(), platform::sql::OpenMode::readOnly);

    ~Environment() {
        raw_.reset();
        store.reset();
        platform::files::removeQuietly(folder);
    }

    /// Times a raw statement (prepared once) run with `args`, stepping through every row and
    /// reading every column as text in place; returns the timing and each row's first column.
    std::pair<Timing, std::vector<std::int64_t>> raw(const std::string& text,
                                                     const platform::sql::Arguments& args,
                                                     int runs = 2000) {
        auto stmt = this->raw_->prepareStatement(text);
        std::vector<std::int64_t> ids;
        std::vector<double> samples;
        samples.reserve(static_cast<std::size_t>(runs));
        for (int i = 0; i < runs; ++i) {
            ids.clear();
            const auto start = Clock::now();
            std::size_t bytes = 0;
            stmt.forEach(args, [&](const platform::sql::Cursor& c) {
                ids.push_back(c.integer(0));
                for (int column = 1; column < c.columnCount(); ++column)
                    bytes += c.text(column).size();
                return true;
            });
            benchmark::DoNotOptimize(bytes);
            samples.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        return {{percentile(samples, 0.5), percentile(samples, 0.99)}, ids};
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

// The raw statements: the same rows in the same order as the store's operations.
constexpr const char* kindOrder =
    "CAST(NULLIF(w.variant_number, '') AS INTEGER), w.gloss_normalized, w.id";

std::string rawSearchSql() {
    auto exact = [](const char* column, int precedence) {
        return "SELECT * FROM (SELECT w.id, " + std::to_string(precedence) +
               ", row_number() OVER (ORDER BY " + kindOrder + ") FROM words w WHERE w." + column +
               "_normalized = ?1 ORDER BY " + kindOrder + " LIMIT 50)";
    };
    auto fullText = [](const char* column, int precedence) {
        return "SELECT * FROM (SELECT sign_id, " + std::to_string(precedence) +
               ", rowid FROM sign_fts WHERE sign_fts MATCH '" + column +
               " : ' || ?2 ORDER BY rowid LIMIT 50)";
    };
    return "WITH m(sign_id, precedence, place) AS (" + exact("gloss", 1) + " UNION ALL " +
           fullText("gloss", 2) + " UNION ALL " + exact("minor", 3) + " UNION ALL " +
           fullText("minor", 4) + " UNION ALL " + exact("maori", 5) + " UNION ALL " +
           fullText("maori", 6) +
           "), best AS (SELECT sign_id, MIN(precedence) AS precedence, place FROM m GROUP BY "
           "sign_id ORDER BY precedence, place LIMIT 50) SELECT w.id, w.gloss, w.minor, w.maori, "
           "w.picture, w.location_identifier, best.precedence FROM best JOIN words w ON w.id = "
           "best.sign_id ORDER BY best.precedence, best.place";
}

std::string rawBrowseSql(const std::string& condition) {
    return "SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier, 0 FROM "
           "words w" +
           condition +
           " ORDER BY w.gloss_normalized, CAST(NULLIF(w.variant_number, '') AS INTEGER) LIMIT 50";
}

/// Times `body` per call, then records median and p99 beside the raw statement's.
void measure(benchmark::State& state, const std::string& name, Timing raw,
             const std::function<void()>& body) {
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Figures f{percentile(samples, 0.5), percentile(samples, 0.99), raw.medianUs, raw.p99Us};
    summary()[name] = f;
    state.counters["median_us"] = f.medianUs;
    state.counters["p99_us"] = f.p99Us;
    state.counters["raw_median_us"] = f.rawMedianUs;
    state.counters["raw_p99_us"] = f.rawP99Us;
    state.counters["ratio"] = f.rawMedianUs > 0 ? f.medianUs / f.rawMedianUs : 0;
}

std::vector<std::int64_t> idsOf(const std::vector<data::SignSummary>& hits) {
    std::vector<std::int64_t> ids;
    for (const auto& h : hits)
        ids.push_back(h.id);
    return ids;
}

/// A benchmark whose raw statement does not return what the store does measures nothing.
void expectSameRows(benchmark::State& state, const std::vector<std::int64_t>& store,
                    const std::vector<std::int64_t>& raw) {
    if (store != raw)
        state.SkipWithError("the raw statement does not return the store's rows");
}

/// A search keystroke: the search, and the spelling correction when it finds nothing.
std::vector<data::SignSummary> keystroke(data::DictionaryStore& store, const std::string& term) {
    auto hits = store.search({term, {}, true, 50});
    if (hits.empty()) {
        if (auto corrected = store.spellingCorrection(term))
            hits = store.search({*corrected, {}, true, 50});
    }
    return hits;
}

void searchCase(benchmark::State& state, const std::string& name, const std::string& term) {
    auto& env = environment();
    const std::string normal = data::DictionaryStore::normalise(term);
    auto [raw, rawIds] =
        env.raw(rawSearchSql(), {normal, platform::sql::fullTextPhrase(normal, true)});
    expectSameRows(state, idsOf(keystroke(*env.store, term)), rawIds);
    measure(state, name, raw, [&] { benchmark::DoNotOptimize(keystroke(*env.store, term)); });
}

void BM_SearchPrefix1(benchmark::State& s) {
    searchCase(s, "search prefix 1 letter", "a");
}
void BM_SearchPrefix2(benchmark::State& s) {
    searchCase(s, "search prefix 2 letters", "ho");
}
void BM_SearchPrefix5(benchmark::State& s) {
    searchCase(s, "search prefix 5 letters", environment().plainGloss(7).substr(0, 5));
}
void BM_SearchExactGloss(benchmark::State& s) {
    searchCase(s, "search exact gloss", environment().plainGloss(6));
}
void BM_SearchMaoriWord(benchmark::State& s) {
    searchCase(s, "search Maori word", environment().dictionary.maoriGlosses.at(10));
}
void BM_SearchTwoWordPhrase(benchmark::State& s) {
    searchCase(s, "search two-word phrase", environment().dictionary.phrases.at(3));
}
void BM_SearchNoMatchWithCorrection(benchmark::State& state) {
    // A known gloss with two letters swapped: nothing matches, the correction finds it. The raw
    // figure is both searches' statements (the typo's and the corrected term's).
    auto& env = environment();
    std::string typo = env.plainGloss(8);
    std::swap(typo[2], typo[3]);
    typo += "q";
    const auto corrected = env.store->spellingCorrection(typo);  // built once per store
    if (!corrected) {
        state.SkipWithError("no correction");
        return;
    }
    const std::string sql = rawSearchSql();
    auto [missRaw, missIds] = env.raw(sql, {typo, platform::sql::fullTextPhrase(typo, true)});
    auto [hitRaw, hitIds] =
        env.raw(sql, {*corrected, platform::sql::fullTextPhrase(*corrected, true)});
    expectSameRows(state, idsOf(keystroke(*env.store, typo)), hitIds);
    const Timing raw{missRaw.medianUs + hitRaw.medianUs, missRaw.p99Us + hitRaw.p99Us};
    measure(state, "keystroke: no match, corrected", raw,
            [&] { benchmark::DoNotOptimize(keystroke(*env.store, typo)); });
}

void BM_SpellingIndexBuild(benchmark::State& state) {
    auto& env = environment();
    auto [raw, ids] = env.raw(
        "SELECT length(gloss_normalized), minor_normalized, maori_normalized FROM words", {}, 20);
    measure(state, "spelling index build (fresh store)", raw, [&] {
        auto store = data::DictionaryStore::openingExistingAt(env.location);
        benchmark::DoNotOptimize(store->spellingCorrection("zzzzzzz"));
    });
}

void BM_SearchExamples(benchmark::State& state) {
    auto& env = environment();
    const std::string term = env.plainGloss(5).substr(0, 4);
    auto [raw, rawIds] = env.raw(
        "SELECT e.word_id, e.display_order, e.sentence, e.translation, e.video FROM example_fts f "
        "JOIN examples e ON e.word_id = f.sign_id AND e.display_order = f.display_order WHERE "
        "example_fts MATCH ? ORDER BY bm25(example_fts) LIMIT 50",
        {platform::sql::fullTextPhrase(term, true)});
    std::vector<std::int64_t> storeIds;
    for (const auto& e : env.store->searchExamples(term, 50))
        storeIds.push_back(e.signID);
    expectSameRows(state, storeIds, rawIds);
    measure(state, "searchExamples", raw,
            [&] { benchmark::DoNotOptimize(env.store->searchExamples(term, 50)); });
}

void BM_Browse(benchmark::State& state) {
    auto& env = environment();
    data::SearchFilters filters;
    std::string name = "browse ";
    std::string condition;
    std::vector<platform::sql::Value> args;
    switch (state.range(0)) {
        case 0:
            name += "no filter";
            break;
        case 1:
            filters.topic = env.dictionary.topics.at(0);
            name += "topic";
            condition = " WHERE w.id IN (SELECT word_id FROM word_topics WHERE topic_name = ?)";
            args = {*filters.topic};
            break;
        case 2:
            filters.handshape = "1.2.";
            name += "handshape group";
            condition = " WHERE lower(w.handshape) >= ? AND lower(w.handshape) < ?";
            args = {"1.2.", "1.2/"};
            break;
        case 3:
            filters.handshape = env.dictionary.handshapes.at(4);
            name += "handshape code";
            condition = " WHERE lower(w.handshape) = lower(?)";
            args = {*filters.handshape};
            break;
        case 4:
            filters.locationCode = env.dictionary.locationCodes.at(2);
            name += "location";
            condition = " WHERE w.location_identifier LIKE ?";
            args = {*filters.locationCode + " -%"};
            break;
        case 5:
            filters.usage = "rare";
            name += "usage";
            condition = " WHERE w.usage LIKE ? AND ('; ' || COALESCE(w.usage, '') || '; ') LIKE ?";
            args = {"%rare%", "%; rare; %"};
            break;
        case 6:
            filters.wordClass = "noun";
            name += "word class";
            condition =
                " WHERE w.word_classes LIKE ? AND ('; ' || COALESCE(w.word_classes, '') || "
                "'; ') LIKE ?";
            args = {"%noun%", "%; noun; %"};
            break;
    }
    auto [raw, rawIds] = env.raw(rawBrowseSql(condition), platform::sql::Arguments(args));
    expectSameRows(state, idsOf(env.store->browse(filters, 50)), rawIds);
    measure(state, name, raw, [&] { benchmark::DoNotOptimize(env.store->browse(filters, 50)); });
}

void BM_InstallIndexing(benchmark::State& state) {
    auto& env = environment();
    int round = 0;
    measure(state, "install and index whole database", {}, [&] {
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
    std::printf("\n%-40s %10s %10s %10s %10s %7s\n", "measurement", "median ms", "p99 ms",
                "raw med ms", "raw p99 ms", "ratio");
    for (const auto& [name, f] : summary()) {
        std::printf("%-40s %10.3f %10.3f %10.3f %10.3f %7.2f\n", name.c_str(), f.medianUs / 1000,
                    f.p99Us / 1000, f.rawMedianUs / 1000, f.rawP99Us / 1000,
                    f.rawMedianUs > 0 ? f.medianUs / f.rawMedianUs : 0.0);
    }
    std::printf(
        "\ngoal for every search and browse kind: <= 0.5 ms median, <= 1 ms p99, <= 1.5x the raw "
        "statement.\nraw: the same ranked rows through a statement prepared once, every column "
        "read in place, no records built.\nspelling index build: raw is one read of the glosses; "
        "install has no raw figure.\n");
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
