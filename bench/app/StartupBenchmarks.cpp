// Korvala's start as a learner meets it, on the shipped sample dictionary, offscreen. Each run is
// a process of its own: this program starts itself again as a probe that makes the services and
// the main window as `korvala` does, and tells the parent when the main window has been painted
// for the first time; the parent times it from before the process is spawned. (The program
// itself says only when its window is shown, before the event loop paints it; its figure to that
// point is measured beside the probe's.) A second probe then opens a sign page with its video
// and reports the process's peak resident memory once the video has shown frames for a second.
//
// Goals: under 400 ms from process start to the first paint, under 200 MB at the peak. The
// counters "ofGoal" give each figure as a fraction of its goal (below 1 meets it).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/app/CompositionRoot.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/video/widgets/VideoSurface.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kFirstPaintGoalMs = 400;
constexpr double kPeakGoalMB = 200;
/// The sample dictionary's "hello", whose page has a main video.
constexpr std::int64_t kSignWithVideo = 6351;

// ---------------------------------------------------------------------------------------------
// The probe: the application's start, then one line on standard output.

// Notes the first paint of any widget of the main window, then reports once the event loop has
// finished that frame.
class FirstPaint : public QObject {
  public:
    FirstPaint(QWidget& window, std::function<void()> painted)
        : window_(window), painted_(std::move(painted)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &window_) {
            done_ = true;
            QTimer::singleShot(0, this, painted_);
        }
        return false;
    }

  private:
    QWidget& window_;
    std::function<void()> painted_;
    bool done_ = false;
};

long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

bool showsVideo(QWidget& window) {
    for (auto* surface : window.findChildren<korvala::ui::VideoSurface*>()) {
        if (surface->isVisible() && !surface->frame().isNull())
            return true;
    }
    return false;
}

[[noreturn]] void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    // What is measured ends here; tearing the services down is no part of it.
    std::_Exit(0);
}

int probe(int argc, char** argv, bool openSign) {
    QApplication application(argc, argv);
    korvala::ui::MainThreadExecutor mainThread;
    auto composition =
        korvala::app::compose(korvala::app::StartOptions::fromEnvironment(), mainThread);
    korvala::ui::WindowManager::Setup setup;
    if (composition.dictionaryFailure)
        setup.dictionaryFailure = QString::fromStdString(*composition.dictionaryFailure);
    korvala::ui::WindowManager manager(*composition.context, std::move(composition.mainRouter),
                                       std::move(setup));
    QWidget& window = manager.mainWindow();
    FirstPaint firstPaint(window, [&] {
        if (!openSign)
            report("painted");
        manager.mainRouter().arrive(korvala::ui::AppRoute::sign(kSignWithVideo));
        auto* poll = new QTimer(&application);
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto playing = std::make_shared<std::optional<qint64>>();
        QObject::connect(poll, &QTimer::timeout, [&window, since, playing] {
            if (!*playing && showsVideo(window))
                *playing = since->elapsed();
            // A second of looping once frames show (keying included), or ten without any.
            if ((*playing && since->elapsed() - **playing > 1000) || since->elapsed() > 10000) {
                report("peak " + std::to_string(peakResidentKilobytes()) + " video " +
                       (*playing ? "shown" : "missing"));
            }
        });
        poll->start(20);
    });
    application.installEventFilter(&firstPaint);
    manager.showMainWindow();
    return QApplication::exec();
}

// ---------------------------------------------------------------------------------------------
// The parent: a private home for the probes, and one spawned probe per run.

class Home {
  public:
    Home() : root_(korvala::platform::files::makeTemporaryDirectory("korvala-bench-start")) {
        for (const char* sub : {"data", "config", "cache", "runtime", "group"})
            fs::create_directories(root_ / sub);
        ::chmod((root_ / "runtime").c_str(), 0700);
        overrides_ = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"KORVALA_GROUP_CONTAINER", (root_ / "group").string()},
            {"KORVALA_RESOURCES", KORVALA_BUILD_SHARE_DIR},
            {"KORVALA_RECORDER", "stub"},
            // Nothing listens there: the day's feed fails at once, and no request leaves.
            {"KORVALA_DAILY_SERVICE", "http://127.0.0.1:9"},
        };
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            if (!overrides_.count(name) && name != "DBUS_SESSION_BUS_ADDRESS")
                environment_.push_back(entry);
        }
        for (const auto& [name, value] : overrides_)
            environment_.push_back(name + "=" + value);
    }
    ~Home() { korvala::platform::files::removeQuietly(root_); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    /// Runs one probe; returns its line and the seconds from spawning to reading it.
    std::pair<std::string, double> run(const char* mode) const {
        return spawn({"/proc/self/exe", mode}, 1, "", false);
    }

    /// Runs the `korvala` program itself until it says it is ready (its main window shown, the
    /// event loop about to start), then ends it. Returns the seconds to that line.
    double runKorvala() const {
        return spawn({KORVALA_EXECUTABLE}, 2, "korvala: ready", true).second;
    }

  private:
    // Spawns `arguments` in the private home and reads lines from its descriptor `fd` until
    // one starts with `wanted` (the first line when empty).
    std::pair<std::string, double> spawn(std::vector<std::string> arguments, int fd,
                                         const std::string& wanted, bool end) const {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment_;
        env.push_back("KORVALA_TRACE_NAVIGATION=1");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], fd);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, fd == 1 ? 2 : 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        std::string line;
        bool found = false;
        char c;
        while (!found && ::read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            if (line.rfind(wanted, 0) == 0)
                found = true;
            else
                line.clear();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (end)
            ::kill(pid, SIGTERM);
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!found || (!end && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)))
            throw std::runtime_error(arguments[0] + " failed");
        return {line, seconds};
    }

    fs::path root_;
    std::map<std::string, std::string> overrides_;
    std::vector<std::string> environment_;
};

const Home& home() {
    static const Home instance;
    // The first start installs the dictionary and makes the learner's files: not timed.
    [[maybe_unused]] static const bool installed = (instance.run("--probe-start"), true);
    return instance;
}

void BM_ProcessStartToFirstPaint(benchmark::State& state) {
    const Home& h = home();
    double total = 0;
    for (auto _ : state) {
        const double seconds = h.run("--probe-start").second;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double ms = total * 1000 / static_cast<double>(state.iterations());
    state.counters["firstPaintMs"] = ms;
    state.counters["ofGoal"] = ms / kFirstPaintGoalMs;
}
BENCHMARK(BM_ProcessStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// The shipped program on the same start, up to the line it writes before its event loop runs
// (the first paint follows in that loop). Beyond the probe's work it also looks for a running
// instance and opens its own channel, so it may well take longer than the probe.
void BM_KorvalaProcessToReady(benchmark::State& state) {
    const Home& h = home();
    for (auto _ : state)
        state.SetIterationTime(h.runKorvala());
}
BENCHMARK(BM_KorvalaProcessToReady)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PeakMemoryWithASignPageAndItsVideo(benchmark::State& state) {
    const Home& h = home();
    double peak = 0;
    for (auto _ : state) {
        const auto line = h.run("--probe-sign").first;
        long kilobytes = 0;
        char shown[16] = {};
        if (std::sscanf(line.c_str(), "peak %ld video %15s", &kilobytes, shown) != 2)
            throw std::runtime_error("unexpected probe answer: " + line);
        if (std::string(shown) != "shown")
            state.SkipWithError("the sign page showed no video frame");
        peak = std::max(peak, kilobytes / 1024.0);
    }
    state.counters["peakMB"] = peak;
    state.counters["ofGoal"] = peak / kPeakGoalMB;
}
BENCHMARK(BM_PeakMemoryWithASignPageAndItsVideo)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe-start") == 0)
        return probe(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--probe-sign") == 0)
        return probe(argc, argv, true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
