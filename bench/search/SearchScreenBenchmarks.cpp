// The search screens on generated dictionaries of realistic size (offscreen).
//
// The search page: from the learner's last keystroke to the results list updated on screen:
// the search model's queries on the dictionary store, its publication, the list model's
// rebuild and the list's repaint. The store's own time is measured inside the same runs (every
// store call is timed), so the interface's share beyond the store is their difference per
// keystroke. The pause after typing runs on a virtual clock and is not counted.
//
// The desktop browser's dictionary column, over 5,000 and 50,000 signs, with the dictionary's
// queries on a worker thread of their own as in the application: words typed into it letter
// by letter (each letter's search allowed to finish, so every keystroke replaces a full list),
// filters changed, the whole dictionary listed, and the column's memory. Each piece of
// main-thread work (a keystroke, each posted task, each layout and paint) is timed on its own;
// the longest is what decides whether the window stalls. Keystroke to results runs from the
// keystroke to the new rows painted, the worker's queries included and the pause (virtual) not.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DictionaryGenerator.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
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
    explicit Environment(int signs = 5000)
        : folder(platform::files::makeTemporaryDirectory("korvala-bench")),
          dictionary(bench::generateDictionary(folder / "source.db", {signs, signs * 3})),
          store(data::DictionaryStore::installing(dictionary.file,
                                                  data::DatabaseLocation(folder / "Dictionary"))) {}
    std::filesystem::path folder;
    bench::GeneratedDictionary dictionary;
    std::shared_ptr<data::DictionaryStore> store;
    ~Environment() {
        store.reset();
        platform::files::removeQuietly(folder);
    }
};

Environment& environment(int signs = 5000) {
    static std::map<int, std::unique_ptr<Environment>> made;
    auto& env = made[signs];
    if (!env)
        env = std::make_unique<Environment>(signs);
    return *env;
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

/// The main thread of the application, with every task it runs timed on its own: tasks posted
/// by the worker and timers, on a virtual clock so that the typing pause costs nothing.
class TimedMainThread final : public Executor {
  public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    TimerID schedule(std::chrono::milliseconds delay, Task task) override {
        timers_[{now_ + delay, next_}] = std::move(task);
        return next_++;
    }
    void cancel(TimerID id) override {
        std::erase_if(timers_, [id](const auto& timer) { return timer.first.second == id; });
    }
    Clock::time_point now() const override { return now_; }

    /// Runs the posted tasks, one at a time, each timed.
    void drain() {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty())
                    return;
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            timed(task);
        }
    }
    /// Moves the clock on, firing the timers due (each timed), then the posted tasks.
    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        while (!timers_.empty() && timers_.begin()->first.first <= until) {
            auto node = timers_.extract(timers_.begin());
            now_ = node.key().first;
            timed(node.mapped());
            drain();
        }
        now_ = until;
        drain();
    }
    /// Times one piece of main-thread work done outside a task (a keystroke, a paint).
    template <typename Work>
    void timed(Work&& work, const char* kind = "posted task") {
        const auto start = Clock::now();
        work();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ms > longestMs) {
            longestMs = ms;
            longestKind = kind;
        }
    }

    double longestMs = 0;
    const char* longestKind = "";

  private:
    std::mutex mutex_;
    std::deque<Task> posted_;
    Clock::time_point now_{};
    std::map<std::pair<Clock::time_point, TimerID>, Task> timers_;
    TimerID next_ = 1;
};

// What the process holds in memory now, after handing freed memory back to the system, so
// that what earlier runs freed is not counted for or against the column.
double residentMB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

/// The dictionary column as the browser shows it, beside nothing, over one dictionary.
struct Column {
    explicit Column(int signs)
        : env(environment(signs)),
          dictionary(std::make_shared<StoreDictionary>(env.store)),
          list(router, rows(), main, worker) {
        list.resize(290, 760);
        list.show();
        QApplication::processEvents();
        list.column().prepare(dictionary);
        settle();
    }
    RowContext rows() {
        RowContext context;
        context.mainThread = &main;
        return context;
    }
    /// Lets the column's search finish: the worker's answer reaches the main thread and the
    /// rows are laid out and painted.
    void settle() {
        for (;;) {
            main.drain();
            SearchModel* model = list.column().model();
            if (model && !model->isSearching())
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        main.drain();
        main.timed([&] { QApplication::processEvents(); }, "layout and paint");
        main.timed([&] { list.results()->viewport()->repaint(); }, "layout and paint");
    }
    void type(const QString& text) {
        main.timed(
            [&] {
                list.searchField()->setText(text);
                emit list.searchField()->textEdited(text);
                QApplication::processEvents();  // the field echoes the key
            },
            "keystroke");
    }
    std::size_t shown() const { return list.results()->rows().rows().size(); }

    Environment& env;
    Router router{false};
    TimedMainThread main;
    Worker worker{1};
    std::shared_ptr<DictionaryBrowsing> dictionary;
    DictionaryBrowserList list;
};

/// Words a learner types, letter by letter: glosses of 4 to 9 letters spread over the
/// dictionary.
std::vector<std::string> typedWords(const Environment& env, std::size_t count) {
    std::vector<std::string> out;
    const auto& glosses = env.dictionary.glosses;
    for (std::size_t i = 0; i < glosses.size() && out.size() < count; i += 97)
        if (glosses[i].size() >= 4 && glosses[i].size() <= 9)
            out.push_back(glosses[i]);
    return out;
}

struct ColumnFigures {
    const char* typingLongestKind = "";
    double typingLongest = 0, keystrokeMedian = 0, keystrokeP99 = 0, filterLongest = 0,
           filterMs = 0, listingMs = 0, listingLongest = 0, listedRows = 0, memoryMB = 0;
};
std::map<int, ColumnFigures> columnFigures;

void BM_TypeIntoDictionaryColumn(benchmark::State& state) {
    const int signs = static_cast<int>(state.range(0));
    Column column(signs);
    const auto words = typedWords(column.env, 12);
    std::vector<double> keystrokes;
    column.main.longestMs = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& word = words[next++ % words.size()];
        for (std::size_t n = 1; n <= word.size(); ++n) {
            const QString typed = QString::fromStdString(word.substr(0, n));
            const auto start = Clock::now();
            column.type(typed);
            column.main.advance(DictionaryBrowserColumn::typingPause);
            column.settle();
            keystrokes.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        column.type(QString());  // cleared: the whole dictionary again
        column.main.advance(DictionaryBrowserColumn::typingPause);
        column.settle();
    }
    auto& f = columnFigures[signs];
    f.typingLongest = column.main.longestMs;
    f.typingLongestKind = column.main.longestKind;
    f.keystrokeMedian = percentile(keystrokes, 0.5);
    f.keystrokeP99 = percentile(keystrokes, 0.99);
    state.counters["longest_task_ms"] = f.typingLongest;
    state.counters["keystroke_p99_ms"] = f.keystrokeP99;
}
BENCHMARK(BM_TypeIntoDictionaryColumn)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_FilterTheDictionaryColumn(benchmark::State& state) {
    const int signs = static_cast<int>(state.range(0));
    Column column(signs);
    const auto& d = column.env.dictionary;
    std::vector<data::SearchFilters> filters;
    for (std::size_t i = 0; i < 4 && i < d.topics.size(); ++i) {
        data::SearchFilters f;
        f.topic = d.topics[i * 3 % d.topics.size()];
        filters.push_back(f);
    }
    for (std::size_t i = 0; i < 4 && i < d.locationCodes.size(); ++i) {
        data::SearchFilters f;
        f.locationCode = d.locationCodes[i];
        filters.push_back(f);
    }
    filters.push_back({});  // cleared: every row the browse gives
    std::vector<double> changes;
    column.main.longestMs = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        column.main.timed(
            [&] { column.router.mac().setFilters(filters[next++ % filters.size()]); });
        column.settle();
        changes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    auto& f = columnFigures[signs];
    f.filterLongest = column.main.longestMs;
    f.filterMs = percentile(changes, 0.5);
    state.counters["longest_task_ms"] = f.filterLongest;
}
BENCHMARK(BM_FilterTheDictionaryColumn)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(45);

// From a filter that lists few signs to none: the whole dictionary (up to the browse limit)
// listed and painted.
void BM_ListTheWholeDictionary(benchmark::State& state) {
    const int signs = static_cast<int>(state.range(0));
    Column column(signs);
    data::SearchFilters narrow;
    narrow.topic = column.env.dictionary.topics.front();
    std::vector<double> listings;
    double longest = 0;
    for (auto _ : state) {
        column.main.timed([&] { column.router.mac().setFilters(narrow); });
        column.settle();
        column.main.longestMs = 0;
        const auto start = Clock::now();
        column.main.timed([&] { column.router.mac().setFilters({}); });
        column.settle();
        listings.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        longest = std::max(longest, column.main.longestMs);
    }
    auto& f = columnFigures[signs];
    f.listingMs = percentile(listings, 0.5);
    f.listingLongest = longest;
    f.listedRows = static_cast<double>(column.shown());
    state.counters["rows"] = f.listedRows;
    state.counters["longest_task_ms"] = longest;
}
BENCHMARK(BM_ListTheWholeDictionary)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The column's resident memory beyond an empty window of the same size, once it lists the
// whole dictionary and after a word was typed and cleared again.
void BM_DictionaryColumnMemory(benchmark::State& state) {
    const int signs = static_cast<int>(state.range(0));
    // The dictionary and its cache are not the column's: they are read once before.
    environment(signs).store->browse({}, 10000);
    for (auto _ : state) {
        QWidget empty;
        empty.resize(290, 760);
        empty.show();
        QApplication::processEvents();
        const double before = residentMB();
        {
            Column column(signs);
            for (const QString& typed : {QStringLiteral("h"), QStringLiteral("ho"), QString()}) {
                column.type(typed);
                column.main.advance(DictionaryBrowserColumn::typingPause);
                column.settle();
            }
            columnFigures[signs].memoryMB = residentMB() - before;
            columnFigures[signs].listedRows = static_cast<double>(column.shown());
        }
    }
    state.counters["column_MB"] = columnFigures[signs].memoryMB;
}
BENCHMARK(BM_DictionaryColumnMemory)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The main thread and the dictionary's worker each on a core of their own, as far as the
/// machine allows: the last two.
void pinThreads() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 2)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<int>(cores - 1), &set);
    CPU_SET(static_cast<int>(cores - 2), &set);
    sched_setaffinity(0, sizeof(set), &set);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pinThreads();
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

    std::printf("\ndictionary column (ms)      %12s %12s\n", "5,000", "50,000");
    auto row = [](const char* name, double ColumnFigures::*field) {
        std::printf("%-28s %12.2f %12.2f\n", name, columnFigures[5000].*field,
                    columnFigures[50000].*field);
    };
    row("typing: longest task", &ColumnFigures::typingLongest);
    std::printf("%-28s %12s %12s\n", "  which was", columnFigures[5000].typingLongestKind,
                columnFigures[50000].typingLongestKind);
    row("keystroke to results, p50", &ColumnFigures::keystrokeMedian);
    row("keystroke to results, p99", &ColumnFigures::keystrokeP99);
    row("filter change: longest task", &ColumnFigures::filterLongest);
    row("filter change, p50", &ColumnFigures::filterMs);
    row("whole dictionary listed", &ColumnFigures::listingMs);
    row("  its longest task", &ColumnFigures::listingLongest);
    row("  rows listed", &ColumnFigures::listedRows);
    std::printf("%-28s %12s %12.1f\n", "column memory (MB)", "", columnFigures[50000].memoryMB);
    std::printf(
        "\ngoals: no main-thread task over 16 ms typing or filtering at either size; the "
        "whole dictionary listed in 50 ms at 5,000 signs; the column 40 MB or less above "
        "the empty window at 50,000. The 150 ms typing pause is not counted.\n");
    return 0;
}
