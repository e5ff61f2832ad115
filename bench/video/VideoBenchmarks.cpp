// The player engine playing a 1280×720 studio clip with live keying at full speed, for 10 s of
// media time on the real main-thread clock, keyed as the sign page keys it (its matte steadied
// from frame to frame) and plainly (no steadier): frames delivered per second of wall time, frames
// shown late (the engine never skips one, so a late frame is what a dropped frame would be),
// and how long a one-frame step takes from the request to the frame on show; beside it, what
// keying one frame costs on its own. StepBack: one-frame steps back through a 6 s 720p clip
// with one key frame (as x264 makes it by default), far from its start, in the three forms a
// sign page plays: the clip as it is, the live keyed loop, and the stored keyed render (at the
// clip's own size). StepBackPaced: the same steps asked at a learner's pace (a held key, a
// key pressed every tenth of a second) right after a pause, never waiting for the decoder, and
// what the decoder holds once they are done (frames, and the source frames a keyed loop keeps).
// PlaybackCpu: the CPU-seconds a second of steady playback at the sign page's size, of the
// stored render and of the clip, beside FFmpeg's own program decoding the same file at its
// rate and scaling it to the same size, in the same run. ShowStoredRender: what making one
// decoded frame of the stored render ready to paint at that size costs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegProgram.hpp"
#include "KeyingFixtures.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/media/VideoFrame.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"

namespace fs = std::filesystem;
using namespace korvala;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30;

/// CPU-seconds of every thread of the process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
constexpr double kMediaSeconds = 10;

// A generated studio clip of `seconds` at 720p, made once per run folder.
fs::path studioClip(double seconds) {
    const fs::path folder = fs::temp_directory_path() / "korvala-bench-video";
    fs::create_directories(folder);
    const fs::path clip =
        folder / ("studio-720p-" + std::to_string(static_cast<int>(seconds)) + "s.mp4");
    if (!fs::exists(clip))
        keying::testing::writeStudioClip(clip, kWidth, kHeight, kFps, seconds);
    return clip;
}

const fs::path& sampleClip() {
    static const fs::path file = studioClip(4.0);
    return file;
}

/// The loop keyed plainly (`Upscale::off`), or as the sign page keys it (`Upscale::steady`, as
/// the clip cache makes it: with no super-resolution scaler, at the clip's own size, its matte
/// steadied from frame to frame).
keying::CrossfadeLoop makeKeyedLoop(keying::Upscale mode) {
    auto services = keying::testing::plainServices();
    const auto poster = keying::posterFrame(sampleClip());
    std::optional<keying::KeyPlate> plate;
    if (poster)
        if (auto keyed = keying::BackgroundKeyer::keyPoster(*poster, *services))
            plate = keyed->second;
    auto keyer = std::make_shared<keying::BackgroundKeyer>(keying::KeyParameters::shared(), plate,
                                                           nullptr, services);
    auto upscaler = std::make_shared<keying::FrameUpscaler>(
        mode, std::chrono::milliseconds(mode == keying::Upscale::off ? 0 : 200));
    return *keying::CrossfadeLoop::make(sampleClip(), keyer, upscaler, nullptr);
}

const keying::CrossfadeLoop& signPageLoop() {
    static const keying::CrossfadeLoop loop = makeKeyedLoop(keying::Upscale::steady);
    return loop;
}

const keying::CrossfadeLoop& keyedLoop() {
    static const keying::CrossfadeLoop loop = makeKeyedLoop(keying::Upscale::off);
    return loop;
}

// Runs the Qt event loop until `done` holds, sleeping between events as the application's
// own loop does: processEvents with a time limit returns at once when nothing is pending, so
// a loop of it would spin and be counted as playback's CPU. The tick bounds how long `done`
// goes unchecked when nothing else wakes the loop.
template <typename Done>
void runUntil(Done done) {
    QTimer tick;
    tick.start(std::chrono::milliseconds(20));
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_PlayKeyed720p(benchmark::State& state, bool signPage) {
    const auto& loop = signPage ? signPageLoop() : keyedLoop();
    double deliveredPerSecond = 0, late = 0, stepMs = 0, stepWorstMs = 0, cpuPerSecond = 0;
    for (auto _ : state) {
        ui::MainThreadExecutor mainThread;
        ui::FfmpegPlayerEngine engine(mainThread);
        ui::PlayerItem item;
        item.url = sampleClip().string();
        item.asset = loop.asset;
        item.composition = loop.videoComposition;
        item.loopRange = loop.loopRange;
        engine.install(item);
        runUntil([&] { return engine.isReady(); });
        engine.waitForDecoder(std::chrono::seconds(30));  // a full window to start from

        const auto frames = static_cast<std::int64_t>(kMediaSeconds * kFps);
        const auto before = engine.statistics();
        const auto start = Clock::now();
        const double cpuStart = processCpuSeconds();
        engine.play();
        runUntil([&] { return engine.statistics().framesShown - before.framesShown >= frames; });
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpuPerSecond = (processCpuSeconds() - cpuStart) / wall;
        engine.pause();
        deliveredPerSecond = static_cast<double>(frames) / wall;
        late = static_cast<double>(engine.statistics().lateFrames - before.lateFrames);

        // Steps one frame at a time, each from a settled decoder, as a learner presses a key.
        constexpr int steps = 20;
        double total = 0, worst = 0;
        for (int i = 0; i < steps; ++i) {
            engine.waitForDecoder(std::chrono::seconds(10));
            QCoreApplication::processEvents();
            const auto shown = engine.statistics().framesShown;
            const auto asked = Clock::now();
            engine.step(i % 4 == 3 ? -1 : 1);
            runUntil([&] { return engine.statistics().framesShown > shown; });
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            total += ms;
            worst = std::max(worst, ms);
        }
        stepMs = total / steps;
        stepWorstMs = worst;
    }
    state.counters["delivered_fps"] = deliveredPerSecond;
    state.counters["late_frames"] = late;
    state.counters["step_ms"] = stepMs;
    state.counters["step_worst_ms"] = stepWorstMs;
    state.counters["cpu_seconds_per_second"] = cpuPerSecond;
    state.SetLabel(std::string("1280x720 keyed") + (signPage ? " as the sign page keys it" : "") +
                   ", 10 s at 1x, goal: 30 fps, 0 late, steps under 50 ms, 1.0 CPU-s/s");
}
BENCHMARK_CAPTURE(BM_PlayKeyed720p, signPage, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayKeyed720p, plain, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A 6 s clip with one key frame, as x264 encodes by default (a key frame every 250 frames):
// decoding from its start is what a back step must not wait for.
const fs::path& longClip() {
    static const fs::path file = [] {
        const fs::path studio = studioClip(6.0);
        fs::path oneKey = studio;
        oneKey.replace_filename("studio-720p-6s-one-key-frame.mp4");
        if (!fs::exists(oneKey) &&
            !korvala::testing::runFfmpeg(
                {"-i", studio.string(), "-c:v", "libx264", "-pix_fmt", "yuv420p", oneKey.string()}))
            throw std::runtime_error("ffmpeg could not make the clip with one key frame");
        return oneKey;
    }();
    return file;
}

enum class StepForm { clip, keyedLoop, storedRender };

ui::PlayerItem stepItem(StepForm form) {
    ui::PlayerItem item;
    item.url = longClip().string();
    if (form == StepForm::clip)
        return item;
    auto services = keying::KeyingServices::shared();
    std::optional<keying::KeyPlate> plate;
    if (const auto poster = keying::posterFrame(longClip()))
        if (auto keyed = keying::BackgroundKeyer::keyPoster(*poster, *services))
            plate = keyed->second;
    if (form == StepForm::keyedLoop) {
        // As the clip cache plays a clip before its render is stored.
        auto keyer = std::make_shared<keying::BackgroundKeyer>(keying::KeyParameters::shared(),
                                                               plate, nullptr, services);
        auto upscaler = std::make_shared<keying::FrameUpscaler>(keying::Upscale::steady,
                                                                std::chrono::milliseconds(200));
        const auto loop = keying::CrossfadeLoop::make(longClip(), keyer, upscaler, nullptr);
        item.asset = loop->asset;
        item.composition = loop->videoComposition;
        item.loopRange = loop->loopRange;
        return item;
    }
    static const fs::path folder = fs::temp_directory_path() / "korvala-bench-video" / "store";
    keying::KeyedVideoStore store(keying::KeyedVideoStore::Options{
        folder, &keying::KeyParameters::shared(), [] { return false; }, services});
    keying::KeyedClipPreparation preparation;
    preparation.url = "file://" + longClip().string();
    preparation.source = longClip();
    preparation.plate = plate;
    const auto video = store.fileURL(preparation.url, keying::KeyedVideoStore::videoExtension);
    if (!fs::exists(video))
        store.exportRendering(preparation);
    auto asset = std::make_shared<keying::Composition>();
    asset->source = video;
    item.asset = asset;
    return item;
}

// The room the sign page's video takes at its standard width: 480 points, 4:3.
constexpr media::FrameSize kSignPageVideo{480, 360};

// Installs `item` in the sign page's view and waits for its first frame and a full window.
void installInSignPage(ui::FfmpegPlayerEngine& engine, const ui::PlayerItem& item) {
    engine.setDisplaySize(kSignPageVideo);
    engine.install(item);
    runUntil([&] { return engine.isReady(); });
    engine.waitForDecoder(std::chrono::seconds(30));
}

void BM_StepBack720p(benchmark::State& state, StepForm form) {
    const ui::PlayerItem item = stepItem(form);
    double meanMs = 0, worstMs = 0, heldMB = 0;
    for (auto _ : state) {
        ui::MainThreadExecutor mainThread;
        ui::FfmpegPlayerEngine engine(mainThread);
        installInSignPage(engine, item);
        // Most of the way in, then back one frame at a time, each from a settled decoder.
        auto shownAfter = [&](std::int64_t by) {
            engine.waitForDecoder(std::chrono::seconds(30));
            QCoreApplication::processEvents();
            const auto shown = engine.statistics().framesShown;
            const auto asked = Clock::now();
            engine.step(by);
            runUntil([&] { return engine.statistics().framesShown > shown; });
            return std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        };
        shownAfter(150);
        constexpr int steps = 60;
        double total = 0, worst = 0;
        for (int i = 0; i < steps; ++i) {
            const double ms = shownAfter(-1);
            total += ms;
            worst = std::max(worst, ms);
        }
        meanMs = total / steps;
        worstMs = worst;
        heldMB = static_cast<double>(engine.heldFrameBytes()) / (1024.0 * 1024.0);
    }
    state.counters["step_back_ms"] = meanMs;
    state.counters["step_back_worst_ms"] = worstMs;
    state.counters["held_frames_MB"] = heldMB;
    state.SetLabel(
        "6 s 1280x720 clip, one key frame, shown in the sign page's 480x360; worst of 60, goal: "
        "under 50 ms");
}
BENCHMARK_CAPTURE(BM_StepBack720p, clip, StepForm::clip)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBack720p, keyedLoop, StepForm::keyedLoop)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBack720p, storedRender, StepForm::storedRender)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// Keeps every core of the machine busy while it lives, one spinning thread a core, as other
/// programs would.
class MachineLoad {
  public:
    MachineLoad() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this] {
                std::uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(n += 1);
            });
    }
    ~MachineLoad() {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

enum class Load { quiet, allCores };

// Back steps at a learner's pace, never waiting for the decoder: the clip plays from frame 150
// for half a second, then 60 steps back are asked one every `periodMs` (33: a held key; 100: a
// key pressed every tenth of a second), the first of them pausing it. A step counts as shown
// when a frame at or before its own is on show (a step asked before the last was shown is
// folded into it, so the learner lands on the frame asked for); it is late when the next step
// is asked before that. Loaded, a busy thread on every core runs from the play to the last
// step shown. The one-minute load average at the end is given beside the figures.
void BM_StepBackPaced720p(benchmark::State& state, StepForm form, int periodMs, Load load) {
    const ui::PlayerItem item = stepItem(form);
    double worstMs = 0, medianMs = 0, late = 0, heldMB = 0, over50 = 0, loadAverage = 0;
    for (auto _ : state) {
        ui::MainThreadExecutor mainThread;
        ui::FfmpegPlayerEngine engine(mainThread);
        installInSignPage(engine, item);
        std::optional<MachineLoad> busy;
        if (load == Load::allCores)
            busy.emplace();
        const auto shown = engine.statistics().framesShown;
        engine.step(150);
        runUntil([&] { return engine.statistics().framesShown > shown; });
        engine.waitForDecoder(std::chrono::seconds(30));
        engine.play();
        const auto playUntil = Clock::now() + std::chrono::milliseconds(500);
        runUntil([&] { return Clock::now() >= playUntil; });

        constexpr int steps = 60;
        std::vector<std::int64_t> targets;
        std::vector<Clock::time_point> asked;
        std::vector<double> latency(steps, -1);
        int pending = 0;  // the first step not yet shown
        // Marks every asked step that the frame on show satisfies.
        auto settle = [&] {
            const std::int64_t at = engine.currentIndex();
            while (pending < static_cast<int>(targets.size()) && at <= targets[pending] &&
                   at >= targets.back()) {
                latency[pending] =
                    std::chrono::duration<double, std::milli>(Clock::now() - asked[pending])
                        .count();
                ++pending;
            }
        };
        QObject::connect(&engine, &ui::PlayerEngine::frameShown, [&] { settle(); });
        QTimer poll;
        poll.start(std::chrono::milliseconds(1));
        const auto begin = Clock::now();
        for (int i = 0; i < steps; ++i) {
            const auto due = begin + std::chrono::milliseconds(periodMs * i);
            while (Clock::now() < due)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (pending < i)
                late += 1;
            const std::int64_t from = targets.empty() ? engine.currentIndex() : targets.back();
            targets.push_back(from - 1);
            asked.push_back(Clock::now());
            engine.step(-1);
            settle();
        }
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        runUntil([&] { return pending == steps || Clock::now() > giveUp; });
        busy.reset();
        std::vector<double> sorted = latency;
        std::sort(sorted.begin(), sorted.end());
        worstMs = sorted.front() < 0 ? 1e4 : sorted.back();
        medianMs = sorted[steps / 2];
        over50 = static_cast<double>(std::count_if(latency.begin(), latency.end(),
                                                   [](double ms) { return ms < 0 || ms > 50; }));
        double averages[1] = {0};
        if (getloadavg(averages, 1) == 1)
            loadAverage = averages[0];
        // What the decoder holds at rest after the steps: keyed or decoded frames, and the
        // source frames a keyed loop keeps for steps back.
        engine.waitForDecoder(std::chrono::seconds(10));
        heldMB = static_cast<double>(engine.heldFrameBytes()) / (1024.0 * 1024.0);
    }
    state.counters["step_back_worst_ms"] = worstMs;
    state.counters["step_back_median_ms"] = medianMs;
    state.counters["late_of_59"] = late;
    state.counters["steps_over_50ms"] = over50;
    state.counters["held_frames_MB"] = heldMB;
    state.counters["load_average"] = loadAverage;
    state.SetLabel("from frame 150 while playing, one step every " + std::to_string(periodMs) +
                   " ms" + (load == Load::allCores ? ", every core busy" : "") +
                   ", worst of 60, goal: under 50 ms, 0 over 50 ms");
}
BENCHMARK_CAPTURE(BM_StepBackPaced720p, clipHeldKey, StepForm::clip, 33, Load::quiet)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, clipEvery100ms, StepForm::clip, 100, Load::quiet)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, keyedLoopHeldKey, StepForm::keyedLoop, 33, Load::quiet)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, keyedLoopHeldKeyLoaded, StepForm::keyedLoop, 33,
                  Load::allCores)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, keyedLoopEvery100ms, StepForm::keyedLoop, 100, Load::quiet)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, storedRenderHeldKey, StepForm::storedRender, 33,
                  Load::quiet)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, storedRenderHeldKeyLoaded, StepForm::storedRender, 33,
                  Load::allCores)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StepBackPaced720p, storedRenderEvery100ms, StepForm::storedRender, 100,
                  Load::quiet)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Steady playback at the sign page's size for `seconds` of wall time on the real main-thread
// clock, and FFmpeg's program decoding the same file at its own rate (-re) and scaling it to
// the same size with the same filter. The render is decoded with its alpha, as ours is. The
// second figure is FFmpeg also making the premultiplied RGBA the view paints.
void BM_PlaybackCpu(benchmark::State& state, StepForm form) {
    const ui::PlayerItem item = stepItem(form);
    const fs::path file = item.asset ? item.asset->source : fs::path(item.url);
    constexpr double seconds = 12;
    double ours = 0, theirs = 0, theirsPainted = 0, late = 0;
    for (auto _ : state) {
        {
            ui::MainThreadExecutor mainThread;
            ui::FfmpegPlayerEngine engine(mainThread);
            installInSignPage(engine, item);
            const double cpuBefore = processCpuSeconds();
            const auto start = Clock::now();
            engine.play();
            const auto before = engine.statistics();
            runUntil(
                [&] { return Clock::now() - start >= std::chrono::duration<double>(seconds); });
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            ours = (processCpuSeconds() - cpuBefore) / wall;
            late = static_cast<double>(engine.statistics().lateFrames - before.lateFrames);
        }
        // FFmpeg's CPU-seconds a second playing the file through `filters`.
        auto ffmpegRate = [&](const std::string& filters) {
            const auto start = Clock::now();
            std::vector<std::string> arguments = {"-re", "-stream_loop", "1"};
            if (item.asset)
                arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9"});
            arguments.insert(arguments.end(),
                             {"-i", file.string(), "-vf", filters, "-f", "null", "-"});
            const double cpu = korvala::testing::runFfmpeg(arguments).value_or(0);
            return cpu / std::chrono::duration<double>(Clock::now() - start).count();
        };
        const std::string scale =
            "scale=" + std::to_string(kSignPageVideo.width) + ":-2:flags=lanczos";
        theirs = ffmpegRate(scale);
        // Beside it, FFmpeg making what the view paints: premultiplied RGBA.
        theirsPainted = ffmpegRate((item.asset ? "format=gbrap,premultiply=inplace=1," : "") +
                                   scale + ",format=rgba");
    }
    state.counters["cpu_s_per_s"] = ours;
    state.counters["ffmpeg_cpu_s_per_s"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ffmpeg_rgba_cpu_s_per_s"] = theirsPainted;
    state.counters["ratio_to_rgba"] = theirsPainted > 0 ? ours / theirsPainted : 0;
    state.counters["late_frames"] = late;
    state.SetLabel(form == StepForm::storedRender
                       ? "stored render at 480x360; goal: ratio at most 1.2"
                       : "the clip at 480x360; goal: ratio at most 1.5");
}
BENCHMARK_CAPTURE(BM_PlaybackCpu, storedRender, StepForm::storedRender)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlaybackCpu, clip, StepForm::clip)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The stage the stored render's playback spends most of its own time in: a decoded frame
// made ready to paint at the sign page's size. A second of frames is kept and shown in turn, as
// playback reads each one once, so no frame's planes are still in the cache from the last.
void BM_ShowStoredRender(benchmark::State& state) {
    const ui::PlayerItem item = stepItem(StepForm::storedRender);
    keying::VideoDecoder decoder(item.asset->source, media::ClipContainers::keyedRenders);
    std::vector<media::VideoFrame> second;
    while (second.size() < static_cast<std::size_t>(kFps))
        if (auto frame = decoder.nextDecoded())
            second.push_back(std::move(frame->frame));
        else
            break;
    if (second.empty()) {
        state.SkipWithError("the stored render has no frames");
        return;
    }
    const media::FrameSize own = second.front().size();
    const media::FrameSize shown = media::shownSize(own.width, own.height, kSignPageVideo);
    media::FrameConverter converter;
    std::size_t index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.convert(second[index++ % second.size()], shown));
    state.SetLabel(std::to_string(own.width) + "x" + std::to_string(own.height) + " to " +
                   std::to_string(shown.width) + "x" + std::to_string(shown.height));
}
BENCHMARK(BM_ShowStoredRender)->Unit(benchmark::kMillisecond);

// The keying compositor alone on one decoded frame of the same clip.
void BM_KeyOneFrame720p(benchmark::State& state) {
    const auto& loop = keyedLoop();
    const auto poster = keying::posterFrame(sampleClip());
    const cv::Mat frame = keying::linearFromImage(*poster);
    // A frame of the loop's body, away from the seam's dissolve.
    const double body = loop.loopRange.start + loop.loopRange.duration / 2;
    const keying::KeyingInstruction* instruction = loop.videoComposition->instructionAt(body);
    int index = 0;
    for (auto _ : state) {
        keying::CompositionRequest request;
        request.compositionTime = body + (index++ % 10) / double(kFps);
        request.instruction = instruction;
        request.outgoing = frame;
        benchmark::DoNotOptimize(keying::KeyingCompositor::render(request));
    }
}
BENCHMARK(BM_KeyOneFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    keying::keepFrameBuffersMapped();  // as `korvala` starts
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
