// The player engine playing a 1280×720 studio clip with live keying at full speed, for 10 s of
// media time on the real main-thread clock: frames delivered per second of wall time, frames
// shown late (the engine never skips one, so a late frame is what a dropped frame would be),
// and how long a one-frame step takes from the request to the frame on show; beside it, what
// keying one frame costs on its own. StepBack: one-frame steps back through a 6 s 720p clip
// with a key frame every second, far from its start, in the three forms a sign page plays:
// the clip as it is, the live keyed loop, and the stored keyed render (at the clip's own size).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <filesystem>

#include "KeyingFixtures.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/KeyingImage.hpp"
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

const keying::CrossfadeLoop& keyedLoop() {
    static const keying::CrossfadeLoop loop = [] {
        auto services = keying::testing::plainServices();
        const auto poster = keying::posterFrame(sampleClip());
        std::optional<keying::KeyPlate> plate;
        if (poster)
            if (auto keyed = keying::BackgroundKeyer::keyPoster(*poster, *services))
                plate = keyed->second;
        auto keyer = std::make_shared<keying::BackgroundKeyer>(keying::KeyParameters::shared(),
                                                               plate, nullptr, services);
        auto upscaler = std::make_shared<keying::FrameUpscaler>(keying::Upscale::off,
                                                                std::chrono::milliseconds(0));
        return *keying::CrossfadeLoop::make(sampleClip(), keyer, upscaler, nullptr);
    }();
    return loop;
}

// Runs the Qt event loop until `done` holds.
template <typename Done>
void runUntil(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_PlayKeyed720p(benchmark::State& state) {
    const auto& loop = keyedLoop();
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
    state.SetLabel(
        "1280x720 keyed, 10 s at 1x, goal: 30 fps, 0 late, steps under 50 ms, 1.0 CPU-s/s");
}
BENCHMARK(BM_PlayKeyed720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A 6 s clip: long enough that decoding from its start is what a back step must not do.
const fs::path& longClip() {
    static const fs::path file = studioClip(6.0);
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

void BM_StepBack720p(benchmark::State& state, StepForm form) {
    const ui::PlayerItem item = stepItem(form);
    double meanMs = 0, worstMs = 0, heldMB = 0;
    for (auto _ : state) {
        ui::MainThreadExecutor mainThread;
        ui::FfmpegPlayerEngine engine(mainThread);
        engine.setDisplaySize(kSignPageVideo);
        engine.install(item);
        runUntil([&] { return engine.isReady(); });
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
        constexpr int steps = 40;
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
        "6 s 1280x720 clip, key frame every second, shown in the sign page's 480x360; goal: under "
        "50 ms");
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
