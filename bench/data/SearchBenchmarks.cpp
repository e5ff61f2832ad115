// Search, spelling correction, example search, browse and indexing at the sizes a learner's
// dictionary reaches: generated dictionaries of 5,000 and 50,000 signs (three sentences a
// sign), at the application's own limits (500 results a search, 10,000 when browsing) and at
// 50. Each search is timed beside its floor: a plain full-text match joined to `words`,
// returning the same number of rows with the same columns read, through a statement prepared
// once. The two are run interleaved, turn about, so that both see the same machine. Browse is
// timed beside its own statement run raw. A summary table is printed last.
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

/// Median and 99th percentile of one set of samples, in microseconds.
struct Timing {
    double medianUs = 0, p99Us = 0;
};

struct Figures {
    Timing store, floor;
    std::size_t rows = 0;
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

Timing timingOf(const std::vector<double>& samples) {
    return {percentile(samples, 0.5), percentile(samples, 0.99)};
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

/// A generated dictionary of `signs` signs, installed once (full-text tables and indexes built)
/// for all runs, beside a second read-only connection for the floor statements.
struct Environment {
    explicit Environment(int signs)
        : dictionary(bench::generateDictionary(folder / "source.db", {signs, signs * 3})),
          store(data::DictionaryStore::installing(dictionary.file, location)),
          raw(platform::sql::Database::open(location.databaseURL(),
                                            platform::sql::OpenMode::readOnly)) {}

    ~Environment() {
        raw.reset();
        store.reset();
        platform::files::removeQuietly(folder);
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

    std::filesystem::path folder = platform::files::makeTemporaryDirectory("korvala-bench");
    bench::GeneratedDictionary dictionary;
    data::DatabaseLocation location{folder / "Dictionary"};
    std::shared_ptr<data::DictionaryStore> store;
    std::shared_ptr<platform::sql::Database> raw;
};

Environment& environment(int signs) {
    static std::map<int, std::unique_ptr<Environment>> environments;
    auto& env = environments[signs];
    if (!env)
        env = std::make_unique<Environment>(signs);
    return *env;
}

/// A statement prepared once and run as the floor: every row stepped, every column read as
/// text in place, no records built. Returns the number of rows.
class Floor {
  public:
    Floor(platform::sql::Database& db, const std::string& text)
        : statement_(db.prepareStatement(text)) {}

    std::size_t run(const platform::sql::Arguments& args) {
        std::size_t rows = 0, bytes = 0;
        statement_.forEach(args, [&](const platform::sql::Cursor& c) {
            ++rows;
            for (int column = 0; column < c.columnCount(); ++column)
                bytes += c.text(column).size();
            return true;
        });
        benchmark::DoNotOptimize(bytes);
        return rows;
    }

  private:
    platform::sql::Statement statement_;
};

/// The floor of a search: one plain full-text match over every column, joined to `words` for
/// the columns a result row carries, cut to the number of rows the store returned.
constexpr const char* plainMatch =
    "SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier"
    " FROM sign_fts JOIN words w ON w.id = sign_fts.sign_id"
    " WHERE sign_fts MATCH ?1 LIMIT ?2";

/// Runs `store` and `floor` turn about, one call each an iteration (the first of the pair
/// alternating), and records both timings with the name and the store's row count.
void interleave(benchmark::State& state, const std::string& name, std::size_t rows,
                const std::function<void()>& store, const std::function<void()>& floor) {
    std::vector<double> storeSamples, floorSamples;
    bool storeFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isStore = (turn == 0) == storeFirst;
            const auto start = Clock::now();
            isStore ? store() : floor();
            (isStore ? storeSamples : floorSamples).push_back(microsecondsSince(start));
        }
        storeFirst = !storeFirst;
    }
    Figures f{timingOf(storeSamples), timingOf(floorSamples), rows};
    summary()[name] = f;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["median_us"] = f.store.medianUs;
    state.counters["p99_us"] = f.store.p99Us;
    state.counters["floor_median_us"] = f.floor.medianUs;
    state.counters["ratio"] = f.floor.medianUs > 0 ? f.store.medianUs / f.floor.medianUs : 0;
}

/// A search keystroke as the search screen makes it: the search, and when it finds nothing the
/// spelling correction and a search for the corrected term.
std::vector<data::SignSummary> keystroke(data::DictionaryStore& store, const std::string& term,
                                         std::int64_t limit) {
    auto hits = store.search({term, {}, true, limit});
    if (hits.empty()) {
        if (auto corrected = store.spellingCorrection(term))
            hits = store.search({*corrected, {}, true, limit});
    }
    return hits;
}

std::string sizeName(int signs) {
    return std::to_string(signs / 1000) + "k";
}

enum class Term { prefix1, prefix2, prefix5, exactGloss, maoriWord, phrase, corrected };

std::pair<std::string, std::string> termOf(Environment& env, Term kind) {
    switch (kind) {
        case Term::prefix1:
            return {"prefix 1 letter", "a"};
        case Term::prefix2:
            return {"prefix 2 letters", "he"};
        case Term::prefix5:
            return {"prefix 5 letters", env.plainGloss(7).substr(0, 5)};
        case Term::exactGloss:
            return {"exact gloss", env.plainGloss(6)};
        case Term::maoriWord:
            return {"Maori word", env.dictionary.maoriGlosses.at(10)};
        case Term::phrase:
            return {"two-word phrase", env.dictionary.phrases.at(3)};
        case Term::corrected: {
            // A known gloss with two letters swapped and one added: nothing matches, the
            // correction finds it.
            std::string typo = env.plainGloss(8);
            std::swap(typo[2], typo[3]);
            return {"no match, corrected", typo + "q"};
        }
    }
    return {};
}

// Arguments: signs, limit, term kind.
void BM_Search(benchmark::State& state) {
    const int signs = static_cast<int>(state.range(0));
    const std::int64_t limit = state.range(1);
    auto& env = environment(signs);
    const auto [label, term] = termOf(env, static_cast<Term>(state.range(2)));
    const std::string normal = data::DictionaryStore::normalise(term);

    const auto rows = keystroke(*env.store, term, limit).size();
    if (rows == 0) {
        state.SkipWithError("the term finds nothing");
        return;
    }
    Floor floor(*env.raw, plainMatch);
    std::function<void()> floorCall = [&] {
        floor.run({platform::sql::fullTextPhrase(normal, true), static_cast<std::int64_t>(rows)});
    };
    if (static_cast<Term>(state.range(2)) == Term::corrected) {
        // The floor of a corrected keystroke is the match that finds nothing, then the match
        // of the corrected term.
        const auto corrected = env.store->spellingCorrection(term);
        if (!corrected) {
            state.SkipWithError("no correction");
            return;
        }
        floorCall = [&, corrected] {
            floor.run({platform::sql::fullTextPhrase(normal, true), std::int64_t{1}});
            floor.run(
                {platform::sql::fullTextPhrase(*corrected, true), static_cast<std::int64_t>(rows)});
        };
    }
    interleave(
        state, "search " + label + ", limit " + std::to_string(limit) + ", " + sizeName(signs),
        rows, [&] { benchmark::DoNotOptimize(keystroke(*env.store, term, limit)); }, floorCall);
}

void searchArguments(benchmark::internal::Benchmark* b) {
    for (int signs : {5000, 50000})
        for (int limit : {50, 500})
            for (int term = 0; term <= static_cast<int>(Term::corrected); ++term)
                b->Args({signs, limit, term});
}

void BM_SpellingIndexBuild(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    Floor floor(*env.raw,
                "SELECT length(gloss_normalized), minor_normalized, maori_normalized "
                "FROM words");
    interleave(
        state, "spelling index build (fresh store), " + sizeName(static_cast<int>(state.range(0))),
        0,
        [&] {
            auto store = data::DictionaryStore::openingExistingAt(env.location);
            benchmark::DoNotOptimize(store->spellingCorrection("zzzzzzz"));
        },
        [&] { floor.run({}); });
}

// Arguments: signs, letters typed. The search screen asks for 20 sentences with every
// keystroke, from the first letter on.
void BM_SearchExamples(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    const auto letters = static_cast<std::size_t>(state.range(1));
    const std::string term = env.plainGloss(5).substr(0, letters);
    constexpr std::int64_t limit = 20;
    // The floor: the same match ranked by the table's own rank, read from the table alone.
    Floor floor(*env.raw,
                "SELECT sign_id, display_order, translation FROM example_fts WHERE example_fts "
                "MATCH ? ORDER BY rank LIMIT ?");
    const auto rows = env.store->searchExamples(term, limit).size();
    interleave(
        state,
        "searchExamples, " + std::to_string(letters) + " letters, " +
            sizeName(static_cast<int>(state.range(0))),
        rows, [&] { benchmark::DoNotOptimize(env.store->searchExamples(term, limit)); },
        [&] {
            floor.run({platform::sql::fullTextPhrase(term, true), limit});
        });
}

// Arguments: signs, limit, filter kind.
void BM_Browse(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    const std::int64_t limit = state.range(1);
    data::SearchFilters filters;
    std::string name = "browse ";
    std::string condition;
    std::vector<platform::sql::Value> args;
    switch (state.range(2)) {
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
    args.emplace_back(limit);
    Floor floor(*env.raw,
                "SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier, 0 "
                "FROM words w" +
                    condition +
                    " ORDER BY w.gloss_normalized, CAST(NULLIF(w.variant_number, '') AS INTEGER) "
                    "LIMIT ?");
    const auto rows = env.store->browse(filters, limit).size();
    if (floor.run(platform::sql::Arguments(args)) != rows) {
        state.SkipWithError("the raw statement does not return the store's rows");
        return;
    }
    interleave(
        state,
        name + ", limit " + std::to_string(limit) + ", " +
            sizeName(static_cast<int>(state.range(0))),
        rows, [&] { benchmark::DoNotOptimize(env.store->browse(filters, limit)); },
        [&] { floor.run(platform::sql::Arguments(args)); });
}

void browseArguments(benchmark::internal::Benchmark* b) {
    for (int signs : {5000, 50000}) {
        for (int filter = 0; filter <= 6; ++filter)
            b->Args({signs, 50, filter});
        // The browse limit the screens use: the whole dictionary, or a filter's every sign.
        for (int filter : {0, 1, 2})
            b->Args({signs, 10000, filter});
    }
}

void BM_InstallIndexing(benchmark::State& state) {
    auto& env = environment(5000);
    int round = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const data::DatabaseLocation fresh(env.folder / ("install-" + std::to_string(round++)));
        const auto start = Clock::now();
        benchmark::DoNotOptimize(data::DictionaryStore::installing(env.dictionary.file, fresh));
        samples.push_back(microsecondsSince(start));
        platform::files::removeQuietly(fresh.directory());
    }
    summary()["install and index whole database, 5k"] = {timingOf(samples), {}, 0};
}

BENCHMARK(BM_Search)->Apply(searchArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingIndexBuild)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchExamples)
    ->ArgsProduct({{5000, 50000}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Browse)->Apply(browseArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstallIndexing)->Unit(benchmark::kMillisecond)->Iterations(5);

void printSummary() {
    std::printf("\n%-52s %6s %10s %10s %10s %7s\n", "measurement", "rows", "median ms", "p99 ms",
                "floor ms", "ratio");
    for (const auto& [name, f] : summary()) {
        std::printf("%-52s %6zu %10.3f %10.3f %10.3f %7.2f\n", name.c_str(), f.rows,
                    f.store.medianUs / 1000, f.store.p99Us / 1000, f.floor.medianUs / 1000,
                    f.floor.medianUs > 0 ? f.store.medianUs / f.floor.medianUs : 0.0);
    }
    std::printf(
        "\ngoals: a search at limit 500 <= 1.5x its floor, at limit 50 <= 2x, at 5,000 and "
        "50,000 signs; every kind <= 1 ms median at 5,000 signs.\nfloor of a search: one plain "
        "full-text match over every column joined to words, cut to the store's row count, run "
        "turn about with the store.\nfloor of a sentence search: the match ranked by the full-text "
        "table's own rank, "
        "read from that table alone.\nfloor of a browse: the browse statement itself, run raw. "
        "floor of the spelling index: one read of the glosses.\n");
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
