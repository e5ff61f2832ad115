// From the learner's last keystroke to the results list updated on screen, on the generated
// dictionary of realistic size (offscreen): the search model's queries on the dictionary
// store, its publication, the list model's rebuild and the list's repaint. The store's own
// time is measured inside the same runs (every store call is timed), so the figure the goal
// speaks of, the interface's share beyond the store, is their difference per keystroke. The
// pause after typing runs on a virtual clock and is not counted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DictionaryGenerator.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/search/DictionarySearchScreen.hpp"

using namespace korvala;
using namespace korvala::ui;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

/// The store, with the time spent in its calls added up.
class TimedDictionary final : public DictionaryBrowsing {
    template <typename Call>
    auto timed(Call call) {
        const auto start = Clock::now();
        auto result = call();
        spentMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return result;
    }

  public:
    explicit TimedDictionary(std::shared_ptr<data::DictionaryStore> store) : inner_(store) {}
    double spentMs = 0;

    std::vector<data::SignSummary> search(const data::SearchQuery& q) override {
        return timed([&] { return inner_.search(q); });
    }
    std::vector<data::SignSummary> browse(const data::SearchFilters& f,
                                          std::int64_t limit) override {
        return timed([&] { return inner_.browse(f, limit); });
    }
    std::vector<data::SignExample> searchExamples(const std::string& t,
                                                  std::int64_t limit) override {
        return timed([&] { return inner_.searchExamples(t, limit); });
    }
    std::unordered_map<std::int64_t, data::SignSummary> summaries(
        const std::vector<std::int64_t>& ids) override {
        return timed([&] { return inner_.summaries(ids); });
    }
    std::optional<std::string> spellingCorrection(const std::string& t) override {
        return timed([&] { return inner_.spellingCorrection(t); });
    }
    std::vector<data::Handshape> handshapes() override { return inner_.handshapes(); }
    std::vector<data::SignLocation> locations() override { return inner_.locations(); }
    std::vector<data::Topic> topics() override { return inner_.topics(); }
    std::int64_t signCount() override { return inner_.signCount(); }

  private:
    StoreDictionary inner_;
};

struct Environment {
    std::filesystem::path folder = platform::files::makeTemporaryDirectory("korvala-bench");
    bench::GeneratedDictionary dictionary = bench::generateDictionary(folder / "source.db");
    std::shared_ptr<data::DictionaryStore> store = data::DictionaryStore::installing(
        dictionary.file, data::DatabaseLocation(folder / "Dictionary"));
    ~Environment() {
        store.reset();
        platform::files::removeQuietly(folder);
    }
};

Environment& environment() {
    static Environment env;
    return env;
}

/// Terms as a learner leaves them after a keystroke: prefixes of 2 to 6 letters of glosses,
/// with whole glosses and two-word phrases among them.
std::vector<std::string> terms() {
    std::vector<std::string> out;
    const auto& d = environment().dictionary;
    for (std::size_t i = 0; i < d.glosses.size() && out.size() < 400; i += 13) {
        const auto& g = d.glosses[i];
        out.push_back(g.substr(0, std::min<std::size_t>(g.size(), 2 + i % 5)));
        if (i % 3 == 0)
            out.push_back(g);
    }
    for (std::size_t i = 0; i < d.phrases.size() && i < 40; ++i)
        out.push_back(d.phrases[i]);
    return out;
}

struct Figures {
    double totalMedian = 0, totalP99 = 0, storeMedian = 0, storeP99 = 0, beyondMedian = 0,
           beyondP99 = 0;
};
Figures figures;

void BM_KeystrokeToResultsList(benchmark::State& state) {
    ManualExecutor executor;
    Worker worker(0);
    DictionaryHandle handle(environment().store);
    auto timed = std::make_shared<TimedDictionary>(environment().store);
    SearchEnvironment search{executor, worker, handle, nullptr, {}, {}};
    search.reader = [timed](auto) { return timed; };
    DictionarySearchScreen screen(search);
    screen.resize(420, 720);
    screen.show();
    executor.runPending();
    QApplication::processEvents();
    const auto list = terms();
    std::vector<double> total, store, beyond;
    std::size_t next = 0;
    for (auto _ : state) {
        const QString term = QString::fromStdString(list[next++ % list.size()]);
        screen.searchField()->setText(term);
        timed->spentMs = 0;
        const auto start = Clock::now();
        emit screen.searchField()->textEdited(term);  // the last keystroke
        executor.advance(SearchModel::typingPause);   // the pause, on the virtual clock
        executor.runPending();                        // the result reaches the main thread
        screen.resultsList()->doItemsLayout();        // the list lays out its rows
        screen.resultsList()->viewport()->repaint();  // and draws them
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total.push_back(ms);
        store.push_back(timed->spentMs);
        beyond.push_back(ms - timed->spentMs);
    }
    figures = {percentile(total, 0.5),  percentile(total, 0.99), percentile(store, 0.5),
               percentile(store, 0.99), percentile(beyond, 0.5), percentile(beyond, 0.99)};
    state.counters["beyond_store_p99_ms"] = figures.beyondP99;
    state.counters["store_p99_ms"] = figures.storeP99;
}
BENCHMARK(BM_KeystrokeToResultsList)->Unit(benchmark::kMillisecond)->Iterations(800);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-28s %10s %10s\n", "keystroke to list (ms)", "median", "p99");
    std::printf("%-28s %10.3f %10.3f\n", "whole", figures.totalMedian, figures.totalP99);
    std::printf("%-28s %10.3f %10.3f\n", "store's own search", figures.storeMedian,
                figures.storeP99);
    std::printf("%-28s %10.3f %10.3f\n", "beyond the store", figures.beyondMedian,
                figures.beyondP99);
    std::printf("\ngoal: beyond the store under 16 ms at p99, so typing never drops a frame.\n");
    return 0;
}
