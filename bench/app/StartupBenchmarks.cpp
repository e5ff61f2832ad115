// Korvala's start as a learner meets it, on the shipped sample dictionary, in a window on an X
// server (an Xvfb the benchmark starts for the run; offscreen without Xvfb). Each run is
// a process of its own: this program starts itself again as a probe that makes the services and
// the main window as `korvala` does (the keyed clip source and the settings included), and tells
// the parent when the main window has been painted for the first time; the parent times it from
// before the process is spawned. (The program itself says only when its window is shown, before
// the event loop paints it; its figure to that point is measured beside the probe's.) A second
// probe then opens a sign page with its video and reports the process's peak resident memory
// once the video has shown frames for a second.
//
// A first visit to a sign page, on a home whose sign clips are real-length (6 s, 1280x720, 30
// frames per second, a key frame every second; made at bench time): the peak resident memory,
// what is still held 10 s after the keyed render has been stored, the CPU-seconds of the first
// 20 s; then the same page again, now on its stored render (peak, the CPU-seconds a second
// of steady playback costs, the heap 10 s in); then 25 different signs opened one after another.
//
// Goals: under 400 ms from process start to the first paint, under 200 MB at the peak; a first
// visit under 250 MB resident at the peak, 160 MB held 10 s after its render and 8 CPU-seconds
// in its first 20 s; a page on a stored render under 160 MB and 0.08 CPU-seconds a second; 25
// signs under 300 MB while the last page renders and 200 MB once it has settled. The counters
// "ofGoal" give each figure as a fraction of its goal (below 1 meets it); memory is the resident
// set, with the allocator's heap beside it. Beside each visit, in the same run, mpv plays the
// same file in a window of the page's video size (480x360) for 20 s ("mpv..." counters; absent
// when mpv or Xvfb is not installed). A first visit does what two programs do: it plays the clip
// and records its keyed render. Beside it, at the same time as mpv, ffmpeg keys the same clip
// with its `chromakey` and encodes it to VP9 with alpha at the program's own settings
// ("ffmpeg..." counters); the two peers' peaks and CPU-seconds summed are the first visit's goals
// "peak_ofPeers" and "cpu20_ofPeers" (below 1 meets them). Both sides are measured alike: on the
// same X server, on the same cores (the first four of those the benchmark was started on, see
// `keepToFourCores`; every program spawned keeps them), each peak the kernel's high-water mark
// of the process read while it runs.
//
// Then sign windows opened and closed in cycles, on stored renders and keyed live: the resident
// memory after each cycle.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "KeyingFixtures.hpp"
#include "PeerPrograms.hpp"
#include "korvala/app/CompositionRoot.hpp"
#include "korvala/app/MainWindowSetup.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/VideoDecoder.hpp"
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
constexpr double kFirstVisitPeakGoalMB = 250;
constexpr double kFirstVisitHeldGoalMB = 160;
constexpr double kFirstVisitCpuGoal = 8;  // CPU-seconds in the first 20 s
constexpr double kStoredRenderPeakGoalMB = 160;
constexpr double kStoredRenderCpuGoal = 0.08;  // CPU-seconds a second
constexpr double kTwentyFiveSignsGoalMB = 300;
constexpr double kTwentyFiveSignsSettledGoalMB = 200;
constexpr int kSignsInTurn = 25;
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

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    }
    return -1;
}

long peakResidentKilobytes() {
    return statusKilobytes("VmHWM:");
}

long residentKilobytes() {
    return statusKilobytes("VmRSS:");
}

/// The allocator's heap: what is allocated, and what is free but not handed back to the system.
std::string heapKilobytes() {
    const struct mallinfo2 info = mallinfo2();
    return std::to_string((info.uordblks + info.hblkhd) / 1024) + " " +
           std::to_string(info.fordblks / 1024);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// The stored render in `folder`, if there is one.
std::optional<fs::path> storedRender(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".webm" && name.find(".tmp") == std::string::npos)
            return it->path();
    }
    return std::nullopt;
}

/// Whether the keyed video store holds a finished render.
bool renderStored(const fs::path& folder) {
    return storedRender(folder).has_value();
}

/// Whether a render is being written into the keyed video store (under its temporary name).
bool renderRunning(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().filename().string().find(".tmp") != std::string::npos)
            return true;
    }
    return false;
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

enum class Probe { start, sign, visit, signs, windows };

/// The sign ids of the probe's visits, from KORVALA_BENCH_SIGNS (comma-separated).
std::vector<std::int64_t> signsToVisit() {
    std::vector<std::int64_t> ids;
    const char* text = std::getenv("KORVALA_BENCH_SIGNS");
    for (const char* p = text ? text : ""; *p;) {
        char* end = nullptr;
        ids.push_back(std::strtoll(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p)
            break;
    }
    if (ids.empty())
        ids.push_back(kSignWithVideo);
    return ids;
}

/// The allocator's settings, as `korvala` makes them at its start; KORVALA_BENCH_ALLOCATOR
/// measures what each buys: "glibc" leaves glibc's own, "threshold" or "heaps" makes only that
/// one.
void setAllocator() {
    const char* chosen = std::getenv("KORVALA_BENCH_ALLOCATOR");
    const std::string which = chosen ? chosen : "";
    if (which == "glibc")
        return;
    if (which == "threshold")
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
    else if (which == "heaps")
        mallopt(M_ARENA_MAX, 2);
    else
        korvala::keying::keepFrameBuffersMapped();
}

/// The number in the environment variable `name`, or `fallback`.
int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

/// The finished renders in the keyed video store.
int rendersStored(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        count += it->path().extension() == ".webm" && name.find(".tmp") == std::string::npos;
    }
    return count;
}

/// Cycles of sign windows: each opens KORVALA_BENCH_WINDOWS windows at once (the next signs of
/// the list when KORVALA_BENCH_FRESH is 1, so that every cycle keys its clips live; the first
/// ones again otherwise, so that after a first cycle that stores their renders every cycle plays
/// those), lets each show its video for four seconds, closes them all, and once no render is
/// being written and three seconds have passed, notes the resident memory and the allocator's
/// free heap. Reports "windows" with the figures before any window opened, then after each cycle
/// (on stored renders, the first cycle waits until every render is stored).
void cycleSignWindows(korvala::ui::WindowManager& manager, const std::vector<std::int64_t>& signs,
                      const fs::path& renders) {
    struct Cycles {
        int windows = 2, cycles = 4, cycle = 0;
        bool fresh = false;
        std::vector<QPointer<QWidget>> open;
        std::vector<qint64> shownSince;
        qint64 closedAt = -1, openedAt = -1, lastWriting = -1;
        std::string resident, heapFree;
        QElapsedTimer since;
    };
    auto c = std::make_shared<Cycles>();
    c->windows = std::max(1, environmentNumber("KORVALA_BENCH_WINDOWS", 2));
    c->cycles = std::max(1, environmentNumber("KORVALA_BENCH_CYCLES", 4));
    c->fresh = environmentNumber("KORVALA_BENCH_FRESH", 0) == 1;
    c->since.start();
    auto note = [c] {
        const struct mallinfo2 info = mallinfo2();
        c->resident += ' ';
        c->resident += std::to_string(residentKilobytes());
        c->heapFree += ' ';
        c->heapFree += std::to_string(info.fordblks / 1024);
    };
    note();
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [c, &manager, signs, renders, note] {
        const qint64 now = c->since.elapsed();
        if (c->open.empty() && c->closedAt < 0) {
            // A cycle begins: its windows open together.
            for (int w = 0; w < c->windows; ++w) {
                const std::size_t at =
                    (c->fresh ? static_cast<std::size_t>(c->cycle * c->windows + w)
                              : static_cast<std::size_t>(w)) %
                    signs.size();
                c->open.emplace_back(manager.openSignWindow(signs[at]));
            }
            c->shownSince.assign(c->open.size(), -1);
            c->openedAt = now;
            return;
        }
        if (!c->open.empty()) {
            bool played = true;
            for (std::size_t w = 0; w < c->open.size(); ++w) {
                if (c->shownSince[w] < 0 && c->open[w] && showsVideo(*c->open[w]))
                    c->shownSince[w] = now;
                played = played && c->shownSince[w] >= 0 && now - c->shownSince[w] >= 4000;
            }
            // The first cycle on stored renders closes once they are all stored (a minute at
            // most); any cycle gives up waiting for frames after half a minute.
            const bool storing = !c->fresh && c->cycle == 0 &&
                                 rendersStored(renders) < std::min<int>(c->windows, signs.size());
            if ((played && !(storing && now - c->openedAt < 60000)) ||
                now - c->openedAt > 30000 + (storing ? 30000 : 0)) {
                for (auto& window : c->open) {
                    if (window)
                        window->close();
                }
                c->open.clear();
                c->closedAt = now;
            }
            return;
        }
        // A render still being written after its window closed holds its frames until it ends.
        if (renderRunning(renders))
            c->lastWriting = now;
        const qint64 quietFrom = std::max(c->closedAt, c->lastWriting);
        if (now - quietFrom < 3000 && now - c->closedAt < 30000)
            return;
        note();
        c->closedAt = -1;
        if (++c->cycle == c->cycles) {
            // What of the last figure was freed memory the allocator still kept: the same
            // figure once this process has trimmed its own heaps.
            malloc_trim(0);
            report("windows rss" + c->resident + " free" + c->heapFree + " trimmed " +
                   std::to_string(residentKilobytes()));
        }
    });
    poll->start(50);
}

int probe(int argc, char** argv, Probe kind) {
    setAllocator();
    QApplication application(argc, argv);
    korvala::ui::MainThreadExecutor mainThread;
    const auto options = korvala::app::StartOptions::fromEnvironment();
    auto composition = korvala::app::compose(options, mainThread);
    // As `korvala` makes its window: the keyed clip source and the settings included.
    auto setup = korvala::app::mainWindowSetup(composition);
    korvala::ui::WindowManager manager(*composition.context, std::move(composition.mainRouter),
                                       std::move(setup.setup));
    QWidget& window = manager.mainWindow();
    const std::vector<std::int64_t> signs = signsToVisit();
    const fs::path renders = options.keyedVideos;
    FirstPaint firstPaint(window, [&] {
        if (kind == Probe::start)
            report("painted");
        if (kind == Probe::windows) {
            cycleSignWindows(manager, signs, renders);
            return;
        }
        manager.mainRouter().arrive(korvala::ui::AppRoute::sign(signs.front()));
        auto* poll = new QTimer(&application);
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto playing = std::make_shared<std::optional<qint64>>();
        const double cpuStart = cpuSeconds();
        auto rendered = std::make_shared<std::optional<qint64>>();
        auto held = std::make_shared<long>(-1);
        auto heldHeap = std::make_shared<std::string>("-1 -1 -1");
        auto lastPage = std::make_shared<std::string>();
        auto rendersEnded = std::make_shared<qint64>(-1);
        auto cpu20 = std::make_shared<double>(-1);
        auto cpuAt5 = std::make_shared<double>(-1);
        auto steady = std::make_shared<double>(-1);
        auto visited = std::make_shared<std::size_t>(1);
        auto pageSince = std::make_shared<qint64>(0);
        QObject::connect(
            poll, &QTimer::timeout,
            [&, since, playing, cpuStart, rendered, held, heldHeap, lastPage, rendersEnded, cpu20,
             cpuAt5, steady, visited, pageSince] {
                const qint64 now = since->elapsed();
                if (!*playing && showsVideo(window))
                    *playing = now;
                if (kind == Probe::sign) {
                    // A second of looping once frames show (keying included), or ten without any.
                    if ((*playing && now - **playing > 1000) || now > 10000) {
                        report("peak " + std::to_string(peakResidentKilobytes()) + " video " +
                               (*playing ? "shown" : "missing"));
                    }
                    return;
                }
                if (kind == Probe::signs) {
                    // Once the last page has played: 10 s after no render is written any more
                    // (at most 40 s), what the learner's session holds.
                    if (!lastPage->empty()) {
                        if (*rendersEnded < 0 && !renderRunning(renders))
                            *rendersEnded = now;
                        if ((*rendersEnded >= 0 && now >= *rendersEnded + 10000) ||
                            now > *pageSince + 40000) {
                            report(*lastPage + " settled " + std::to_string(residentKilobytes()) +
                                   " heap " + heapKilobytes());
                        }
                        return;
                    }
                    // Each page until its video has played a second (at most eight), then the next.
                    const bool shown = showsVideo(window);
                    if ((shown && now - *pageSince > 1500) || now - *pageSince > 8000) {
                        if (*visited == signs.size()) {
                            *lastPage = "peak " + std::to_string(peakResidentKilobytes()) +
                                        " now " + std::to_string(residentKilobytes()) + " cpu " +
                                        std::to_string(cpuSeconds() - cpuStart);
                            *pageSince = now;
                            return;
                        }
                        manager.mainRouter().arrive(korvala::ui::AppRoute::sign(signs[*visited]));
                        ++*visited;
                        *pageSince = now;
                    }
                    return;
                }
                // A visit: 20 s at least, and 10 s past the render when one is made.
                if (!*rendered && renderStored(renders))
                    *rendered = now;
                if (*cpuAt5 < 0 && now >= 5000)
                    *cpuAt5 = cpuSeconds();
                if (*steady < 0 && now >= 15000)
                    *steady = (cpuSeconds() - *cpuAt5) / ((now - 5000) / 1000.0);
                if (*cpu20 < 0 && now >= 20000)
                    *cpu20 = cpuSeconds() - cpuStart;
                if (*held < 0 && *rendered && now >= **rendered + 10000) {
                    *held = residentKilobytes();
                    // With the VP9 encoders still open: none should outlive its render.
                    *heldHeap = heapKilobytes() + " " +
                                std::to_string(korvala::keying::KeyedVideoWriter::openEncoders());
                }
                const bool heldKnown = *held >= 0 || (!*rendered && now >= 20000);
                if ((*cpu20 >= 0 && heldKnown) || now > 60000) {
                    report("peak " + std::to_string(peakResidentKilobytes()) + " held " +
                           std::to_string(*held >= 0 ? *held : residentKilobytes()) + " cpu20 " +
                           std::to_string(*cpu20) + " steady " + std::to_string(*steady) +
                           " render " + std::to_string(*rendered ? **rendered / 1000.0 : -1.0) +
                           " shown " + std::to_string(*playing ? **playing / 1000.0 : -1.0) +
                           " video " + (*playing ? "shown" : "missing") + " heap " + *heldHeap);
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

/// The X server every probe and mpv draw on for the whole run, so that both sides pay for a
/// window on the same server; its display is empty when Xvfb is missing (the probes then run
/// offscreen, and mpv not at all).
const korvala::testing::PrivateXServer& xServer() {
    static const korvala::testing::PrivateXServer server;
    return server;
}

class Home {
  public:
    /// `resources`: the folder the probes take the dictionary and its media from.
    explicit Home(fs::path resources = KORVALA_BUILD_SHARE_DIR, std::vector<std::string> extra = {})
        : root_(korvala::platform::files::makeTemporaryDirectory("korvala-bench-start")) {
        for (const char* sub : {"data", "config", "cache", "runtime", "group"})
            fs::create_directories(root_ / sub);
        ::chmod((root_ / "runtime").c_str(), 0700);
        overrides_ = {
            {"QT_QPA_PLATFORM", xServer().display().empty() ? "offscreen" : "xcb"},
            {"DISPLAY", xServer().display()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"KORVALA_GROUP_CONTAINER", (root_ / "group").string()},
            {"KORVALA_RESOURCES", resources.string()},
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
        for (auto& entry : extra)
            environment_.push_back(std::move(entry));
    }
    const fs::path& root() const noexcept { return root_; }
    ~Home() { korvala::platform::files::removeQuietly(root_); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    /// Runs one probe; returns its line and the seconds from spawning to reading it.
    std::pair<std::string, double> run(const char* mode,
                                       std::vector<std::string> extra = {}) const {
        // KORVALA_BENCH_PROBE_WRAPPER (words split at spaces) runs each probe under a profiler,
        // e.g. "heaptrack -o /tmp/visit" or "perf record -g -o /tmp/visit.data --".
        std::vector<std::string> arguments;
        const char* wrapper = std::getenv("KORVALA_BENCH_PROBE_WRAPPER");
        if (wrapper != nullptr && std::strcmp(mode, "--probe-start") != 0) {
            for (const char* p = wrapper; *p;) {
                const char* end = std::strchr(p, ' ');
                const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
                if (length > 0)
                    arguments.emplace_back(p, length);
                p += length + (end ? 1 : 0);
            }
        }
        // A profiler may write lines of its own first.
        const bool wrapped = !arguments.empty();
        const std::string wanted = wrapped ? "peak" : "";
        arguments.push_back(fs::read_symlink("/proc/self/exe").string());
        arguments.emplace_back(mode);
        return spawn(std::move(arguments), 1, wanted, false, wrapped, std::move(extra));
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
                                         const std::string& wanted, bool end,
                                         bool anyStatus = false,
                                         std::vector<std::string> extra = {}) const {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment_;
        env.push_back("KORVALA_TRACE_NAVIGATION=1");
        env.insert(env.end(), extra.begin(), extra.end());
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
        const int spawned =
            posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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
        if (!found || (!end && !anyStatus && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)))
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

// ---------------------------------------------------------------------------------------------
// Real-length clips: a copy of the sample resources whose sign clips are 6 s at 720p.

/// The first `count` signs of the sample dictionary with a clip of their own.
std::vector<std::pair<std::int64_t, std::string>> signsWithClips(const fs::path& database,
                                                                 int count) {
    std::vector<std::pair<std::int64_t, std::string>> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT id, video FROM words WHERE video LIKE 'clips/sign-%' "
                               "ORDER BY id LIMIT ?",
                               -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, count);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                found.emplace_back(
                    sqlite3_column_int64(statement, 0),
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

struct LongClipHome {
    fs::path resources = korvala::platform::files::makeTemporaryDirectory("korvala-bench-long");
    std::vector<std::int64_t> signs;
    std::unique_ptr<Home> home;

    LongClipHome() {
        const fs::path shipped = KORVALA_BUILD_SHARE_DIR;
        fs::copy(shipped, resources, fs::copy_options::recursive);
        const auto chosen = signsWithClips(resources / "nzsl.db", kSignsInTurn);
        if (chosen.size() < static_cast<std::size_t>(kSignsInTurn))
            throw std::runtime_error("the sample dictionary has too few signs with clips");
        const fs::path clip = resources / "studio-6s-720p.mp4";
        korvala::keying::testing::writeStudioClip(clip, 1280, 720, 30, 6.0);
        std::string list;
        for (const auto& [id, video] : chosen) {
            fs::copy_file(clip, resources / video, fs::copy_options::overwrite_existing);
            signs.push_back(id);
            if (!list.empty())
                list += ',';
            list += std::to_string(id);
        }
        home = std::make_unique<Home>(resources,
                                      std::vector<std::string>{"KORVALA_BENCH_SIGNS=" + list});
    }
    ~LongClipHome() { korvala::platform::files::removeQuietly(resources); }
    /// The clip every sign page of this home plays.
    fs::path clip() const { return resources / "studio-6s-720p.mp4"; }
    /// The keyed video store's folder.
    fs::path renders() const { return home->root() / "cache" / "korvala" / "KeyedVideos"; }
    /// Forgets every stored render, so that the next visit is a first one again.
    void forgetRenders() const { korvala::platform::files::removeQuietly(renders()); }
};

const LongClipHome& longClipHome() {
    static const LongClipHome instance;
    [[maybe_unused]] static const bool installed = (instance.home->run("--probe-start"), true);
    return instance;
}

struct Visit {
    double peakMB = 0, heldMB = 0, cpu20 = 0, steady = 0, renderSeconds = -1;
    double shownSeconds = -1;  ///< from the page's arrival to its first video frame
    /// Of the held figure: the allocator's heap in use, and free but not handed back.
    double heldHeapInUseMB = -1, heldHeapFreeMB = -1;
    int heldEncoders = -1;  ///< VP9 encoders still open then
    bool shown = false;
};

Visit visit(const Home& h) {
    const auto line = h.run("--probe-visit").first;
    long peak = 0, held = 0;
    Visit v;
    long heapUsed = 0, heapFree = 0;
    char shown[16] = {};
    if (std::sscanf(
            line.c_str(),
            "peak %ld held %ld cpu20 %lf steady %lf render %lf shown %lf video %15s heap %ld "
            "%ld %d",
            &peak, &held, &v.cpu20, &v.steady, &v.renderSeconds, &v.shownSeconds, shown, &heapUsed,
            &heapFree, &v.heldEncoders) != 10)
        throw std::runtime_error("unexpected probe answer: " + line);
    v.heldHeapInUseMB = heapUsed / 1024.0;
    v.heldHeapFreeMB = heapFree / 1024.0;
    v.peakMB = peak / 1024.0;
    v.heldMB = held / 1024.0;
    v.shown = std::string(shown) == "shown";
    return v;
}

/// The colour of the wall behind the signer: the clip's first frame, at its top left corner.
std::array<int, 3> wallColour(const fs::path& clip) {
    const auto frame = korvala::keying::VideoDecoder(clip).next();
    if (!frame)
        throw std::runtime_error("the clip has no frame");
    const std::uint8_t* pixel = frame->image.row(4) + 4 * 4;
    return {pixel[0], pixel[1], pixel[2]};
}

/// A visit to the sign page: the first (no render stored yet) or one on its stored render.
/// Beside it, in the same run, mpv playing what the page shows (the clip on a first visit, the
/// stored render after it) in a window of the page's video size for as long: its peak and CPU;
/// beside a first visit, ffmpeg keying and encoding the clip at the same time.
void BM_Visit(benchmark::State& state, bool first) {
    const LongClipHome& h = longClipHome();
    Visit v;
    std::optional<korvala::testing::PeerPlayback> mpv, ffmpeg;
    // Run on its own, the page on a stored render first makes the render it plays.
    if (!first && !storedRender(h.renders()))
        visit(*h.home);
    for (auto _ : state) {
        if (first)
            h.forgetRenders();
        v = visit(*h.home);  // after the first visit its render is stored
        if (!v.shown)
            state.SkipWithError("the sign page showed no video frame");
        const auto played = first ? std::optional(h.clip()) : storedRender(h.renders());
        std::future<std::optional<korvala::testing::PeerPlayback>> keying;
        if (first) {
            keying = std::async(std::launch::async, [&h] {
                return korvala::testing::keyWithFfmpeg(h.clip(), wallColour(h.clip()), 30);
            });
        }
        if (played)
            mpv = korvala::testing::playWithMpv(*played, 480, 360, std::chrono::seconds(20),
                                                xServer().display());
        if (keying.valid())
            ffmpeg = keying.get();
    }
    if (ffmpeg) {
        state.counters["ffmpegPeakMB"] = ffmpeg->peakMB;
        state.counters["ffmpegCpuSeconds"] = ffmpeg->cpuSeconds;
    }
    if (mpv && ffmpeg) {
        const double peersPeak = mpv->peakMB + ffmpeg->peakMB;
        const double peersCpu = mpv->cpuSeconds + ffmpeg->cpuSeconds;
        state.counters["peersPeakMB"] = peersPeak;
        state.counters["peak_ofPeers"] = v.peakMB / peersPeak;
        state.counters["peersCpuSecondsFirst20s"] = peersCpu;
        state.counters["cpu20_ofPeers"] = v.cpu20 / peersCpu;
    }
    if (mpv) {
        state.counters["mpvPeakMB"] = mpv->peakMB;
        state.counters["peak_ofMpv"] = v.peakMB / mpv->peakMB;
        if (first) {
            state.counters["mpvCpuSecondsFirst20s"] = mpv->cpuSeconds;
        } else {
            state.counters["mpvCpuSecondsPerSecond"] = mpv->cpuSeconds / mpv->seconds;
        }
    }
    state.counters["peakMB"] = v.peakMB;
    state.counters["peak_ofGoal"] =
        v.peakMB / (first ? kFirstVisitPeakGoalMB : kStoredRenderPeakGoalMB);
    if (first) {
        state.counters["heldMB"] = v.heldMB;
        state.counters["held_ofGoal"] = v.heldMB / kFirstVisitHeldGoalMB;
        state.counters["heldHeapInUseMB"] = v.heldHeapInUseMB;
        state.counters["heldHeapFreeMB"] = v.heldHeapFreeMB;
        state.counters["heldOpenEncoders"] = v.heldEncoders;
        state.counters["cpuSecondsFirst20s"] = v.cpu20;
        state.counters["cpu20_ofGoal"] = v.cpu20 / kFirstVisitCpuGoal;
        state.counters["renderStoredAfterS"] = v.renderSeconds;
        state.counters["firstFrameAfterS"] = v.shownSeconds;
    } else {
        state.counters["cpuSecondsPerSecond"] = v.steady;
        state.counters["cpu_ofGoal"] = v.steady / kStoredRenderCpuGoal;
        // 10 s into the page: what the allocator holds of the peak, in use and free.
        state.counters["heapInUseMB"] = v.heldHeapInUseMB;
        state.counters["heapFreeMB"] = v.heldHeapFreeMB;
    }
}
BENCHMARK_CAPTURE(BM_Visit, FirstVisitToASignPage, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Visit, SignPageOnAStoredRender, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_TwentyFiveSignsInTurn(benchmark::State& state) {
    const LongClipHome& h = longClipHome();
    double peak = 0, now = 0, cpu = 0, settled = 0, heapUsed = 0, heapFree = 0;
    for (auto _ : state) {
        h.forgetRenders();
        const auto line = h.home->run("--probe-signs").first;
        long peakKB = 0, nowKB = 0, settledKB = 0, usedKB = 0, freeKB = 0;
        if (std::sscanf(line.c_str(), "peak %ld now %ld cpu %lf settled %ld heap %ld %ld", &peakKB,
                        &nowKB, &cpu, &settledKB, &usedKB, &freeKB) != 6)
            throw std::runtime_error("unexpected probe answer: " + line);
        peak = peakKB / 1024.0;
        now = nowKB / 1024.0;
        settled = settledKB / 1024.0;
        heapUsed = usedKB / 1024.0;
        heapFree = freeKB / 1024.0;
    }
    state.counters["peakMB"] = peak;
    state.counters["heldMB"] = now;
    state.counters["held_ofGoal"] = now / kTwentyFiveSignsGoalMB;
    // The same once the last page's render has ended and settled for 10 s.
    state.counters["settledMB"] = settled;
    state.counters["settled_ofGoal"] = settled / kTwentyFiveSignsSettledGoalMB;
    state.counters["settledHeapInUseMB"] = heapUsed;
    state.counters["settledHeapFreeMB"] = heapFree;
    state.counters["cpuSeconds"] = cpu;
}
BENCHMARK(BM_TwentyFiveSignsInTurn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Sign windows opened and closed in turn (two at once, four cycles), on the real-length clips:
// the resident memory after each cycle, once its windows have closed and any render they left
// has been written. `fresh`: every cycle opens signs not seen before, so every clip is keyed
// live; otherwise every cycle opens the same two, the first storing their renders and the rest
// playing those. Closing windows gives their memory back: every cycle's figure should lie within
// 10% of the first's ("worst_ofFirst" below 1.1). Beside each, the allocator's free heap (which
// counts what it has handed back too), and after the last, how much of the figure the process
// trimming its own heaps then gives back.
void BM_SignWindowCycles(benchmark::State& state, bool fresh) {
    const LongClipHome& h = longClipHome();
    constexpr int kCycles = 4;
    std::vector<long> resident, heapFree, trimmed;
    for (auto _ : state) {
        h.forgetRenders();
        const auto line =
            h.home
                ->run("--probe-windows",
                      {"KORVALA_BENCH_WINDOWS=2", "KORVALA_BENCH_CYCLES=" + std::to_string(kCycles),
                       std::string("KORVALA_BENCH_FRESH=") + (fresh ? "1" : "0")})
                .first;
        std::istringstream words(line);
        std::string word;
        resident.clear();
        heapFree.clear();
        trimmed.clear();
        std::vector<long>* into = nullptr;
        while (words >> word) {
            if (word == "rss")
                into = &resident;
            else if (word == "free")
                into = &heapFree;
            else if (word == "trimmed")
                into = &trimmed;
            else if (into != nullptr)
                into->push_back(std::stol(word));
        }
        if (resident.size() != kCycles + 1 || heapFree.size() != kCycles + 1 || trimmed.size() != 1)
            throw std::runtime_error("unexpected probe answer: " + line);
    }
    state.counters["beforeMB"] = resident[0] / 1024.0;
    double worst = 0;
    for (int k = 1; k <= kCycles; ++k) {
        const std::string n = std::to_string(k);
        state.counters["afterCycle" + n + "MB"] = resident[k] / 1024.0;
        state.counters["heapFreeAfterCycle" + n + "MB"] = heapFree[k] / 1024.0;
        worst = std::max(worst, static_cast<double>(resident[k]) / resident[1]);
    }
    state.counters["worst_ofFirst"] = worst;
    // Freed memory the allocator still held after the last cycle (0 when it was all handed back).
    state.counters["untrimmedAfterLastMB"] = (resident[kCycles] - trimmed[0]) / 1024.0;
}
BENCHMARK_CAPTURE(BM_SignWindowCycles, StoredRenders, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SignWindowCycles, LiveKeying, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// Keeps this process, and so every probe and peer it starts, on at most four of the cores it
/// was given (the first four). mpv and ffmpeg start a decoding thread a core, each holding
/// frames of its own, while the program decodes on one thread whatever the machine: measured on
/// all fifteen cores of a build machine mpv peaks some 40 MB higher than on four, so peers
/// measured on more cores than a learner's computer has would flatter the program.
void keepToFourCores() {
    cpu_set_t given;
    CPU_ZERO(&given);
    if (sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) <= 4)
        return;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 4; ++cpu) {
        if (CPU_ISSET(cpu, &given)) {
            CPU_SET(cpu, &kept);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof kept, &kept);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe-start") == 0)
        return probe(argc, argv, Probe::start);
    if (argc > 1 && std::strcmp(argv[1], "--probe-sign") == 0)
        return probe(argc, argv, Probe::sign);
    if (argc > 1 && std::strcmp(argv[1], "--probe-visit") == 0)
        return probe(argc, argv, Probe::visit);
    if (argc > 1 && std::strcmp(argv[1], "--probe-signs") == 0)
        return probe(argc, argv, Probe::signs);
    if (argc > 1 && std::strcmp(argv[1], "--probe-windows") == 0)
        return probe(argc, argv, Probe::windows);
    keepToFourCores();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        // A probe that failed ends the run, through `main` so that what the run made (its X
        // server, its homes) goes with it.
        std::fprintf(stderr, "bench_app: %s\n", e.what());
        benchmark::Shutdown();
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
