// Keying speed, end to end and side by side with FFmpeg's chromakey filter, on 4 pinned cores
// (the first four this process may use: narrow them with taskset to choose which).
//
// EndToEnd/<engine>/<mode>/<size>: every run is a process of its own (this program started again
// with --keying-run), so runs are independent and each reports its own peak memory. A run
// decodes a generated studio clip frame by frame and keys every frame into 8-bit RGBA with alpha:
//   korvala   the clip decoded as the application decodes it, 8-bit RGBA -> linear float ->
//             KeyingCompositor::renderImage -> 8-bit RGBA, handed the decoded bytes and reusing
//             the linear buffer as the composition reader does (the path of the player and the
//             keyed video store; in plain mode the linear frame is made only when the keyer
//             asks for it), plain mode without upscaling, sign mode as the sign pages play it
//             (steady, which stays at the clip's own size without a super-resolution scaler,
//             its matte steadied), with the application's own face detector;
//             The keying's loops run on OpenCV's default parallel backend (oneTBB on Debian) at
//             its default thread count, as in `korvala`, which sets neither;
//   opencv    the same keying with that backend told its thread count (cv::setNumThreads), at
//   opencv2   the four pinned cores, and at two: the third table sets them beside `korvala` in
//             the same run, so that a thread count better than the default would show;
//   chromakey FFmpeg decoding the clip and keying each frame in its own pixel format, as
//             `-vf chromakey=...,format=rgba` does, at the same output size;
//   decode    nothing but the application's decoding.
// The rates compared (fps, and the table at the end) are frames per second of wall-clock time
// with decoding included; keying_fps leaves the decoding out (for korvala only the keying work,
// for chromakey the filter graph). peak_MB is the run's peak resident set; cpu_ms_per_frame is
// the CPU time of all threads per frame, decoding included, which a busy machine disturbs less
// than the wall clock; process_s is the whole run, from its start to its exit, set-up included,
// and the second table sets ours beside chromakey's. Repetitions are interleaved at random unless
// told otherwise; compare medians.
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "KeyingFixtures.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/platform/Files.hpp"

extern char** environ;

using namespace korvala::keying;
namespace fs = std::filesystem;

namespace {

constexpr int kThreads = 4;       // the goals are for a 4-core machine
constexpr int kWarmFrames = 3;    // keyed before the clock starts: pools, threads, caches
constexpr int kClipFrames = 120;  // 4 s at 30 frames per second: a sign clip's length

fs::path scratch() {
    static const fs::path dir =
        korvala::platform::files::makeTemporaryDirectory("korvala-bench-keying");
    return dir;
}

struct Size {
    const char* name;
    int width, height;
};
constexpr Size kSizes[] = {{"480p", 854, 480}, {"720p", 1280, 720}, {"1080p", 1920, 1080}};

fs::path studioClip(const Size& size) {
    static std::map<std::string, fs::path> made;
    auto& file = made[size.name];
    if (file.empty()) {
        file = scratch() / (std::string("studio-") + size.name + ".mp4");
        testing::writeStudioClip(file, size.width, size.height, 30, kClipFrames / 30.0);
    }
    return file;
}

// ---- one run, in its own process -------------------------------------------------------------

/// CPU time of every thread of this process so far, in seconds.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

/// Keys one 8-bit frame into one 8-bit RGBA frame with alpha.
using FrameKeyer = std::function<void(const korvala::platform::Image&, int index)>;

FrameKeyer korvalaKeyer(const korvala::platform::Image& first, bool sign) {
    // The application's own detector and segmenter, as the clip cache's keyers use them.
    auto services = KeyingServices::shared();
    // As the clip cache does: the keyer starts with the plate made from the clip's poster.
    auto poster = BackgroundKeyer::keyPoster(first, *services);
    auto keyer = std::make_shared<BackgroundKeyer>(
        KeyParameters::shared(), poster ? std::optional(poster->second) : std::nullopt, nullptr,
        services);
    auto upscaler = std::make_shared<FrameUpscaler>(sign ? Upscale::steady : Upscale::off,
                                                    std::chrono::milliseconds(200));
    auto body = std::make_shared<KeyingInstruction>(
        KeyingInstruction{{0, 100}, keyer, 1, std::nullopt, 1.0 / 30, upscaler, nullptr});
    // The linear frame's buffer is reused from frame to frame, as the composition reader does.
    auto linear = std::make_shared<cv::Mat>();
    return [body, linear](const korvala::platform::Image& image, int index) {
        CompositionRequest request{index * body->frameDuration, body.get(), {}, {}, image};
        request.makeOutgoing = [&image, linear] {
            linearFromImage(image, *linear);
            return *linear;
        };
        const auto keyed = KeyingCompositor::renderImage(request);
        benchmark::DoNotOptimize(keyed.pixels);
    };
}

struct FilterGraph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    ~FilterGraph() {
        av_frame_free(&in);
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
};

/// FFmpeg decoding the clip itself and keying each decoded frame in its own pixel format, as
/// `ffmpeg -i clip -vf chromakey=...,format=rgba` does.
/// Prints the same line as runOne; the wall's colour is read off the first frame beforehand.
int runChromakey(const fs::path& clip) {
    std::uint8_t wall[3];
    {
        VideoDecoder first(clip);
        auto frame = first.next();
        if (!frame)
            return 2;
        // A quarter of the way down the left side.
        const std::uint8_t* p = frame->image.row(frame->image.height / 4) + 4 * 16;
        std::copy(p, p + 3, wall);
    }
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, clip.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error("the clip cannot be opened");
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0)
        throw std::runtime_error("the clip has no video");
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    decoder->thread_count = 2;  // as the application's decoder
    if (avcodec_open2(decoder, codec, nullptr) < 0)
        throw std::runtime_error("the clip cannot be decoded");

    char description[256];
    std::snprintf(description, sizeof description,
                  "chromakey=color=0x%02X%02X%02X:similarity=0.12:blend=0.05,format=rgba", wall[0],
                  wall[1], wall[2]);
    FilterGraph g;
    g.graph = avfilter_graph_alloc();
    g.graph->nb_threads = kThreads;
    char args[200];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1",
                  decoder->width, decoder->height, decoder->pix_fmt);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool built = avfilter_graph_create_filter(&g.source, avfilter_get_by_name("buffer"), "in", args,
                                              nullptr, g.graph) >= 0 &&
                 avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, g.graph) >= 0;
    if (built) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = g.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = g.sink;
        built = avfilter_graph_parse_ptr(g.graph, description, &inputs, &outputs, nullptr) >= 0 &&
                avfilter_graph_config(g.graph, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!built)
        throw std::runtime_error("the chromakey graph could not be built");

    using Clock = std::chrono::steady_clock;
    AVPacket* packet = av_packet_alloc();
    int index = 0, timed = 0;
    Clock::duration keying{};
    Clock::time_point clockStart = Clock::now();
    double cpuStart = processCpuSeconds();
    auto keyDecoded = [&] {
        while (avcodec_receive_frame(decoder, g.in) >= 0) {
            if (index == kWarmFrames) {
                clockStart = Clock::now();
                cpuStart = processCpuSeconds();
                keying = {};
            }
            const auto before = Clock::now();
            g.in->pts = index;
            if (av_buffersrc_add_frame_flags(g.source, g.in, 0) < 0)
                throw std::runtime_error("chromakey refused a frame");
            while (av_buffersink_get_frame(g.sink, g.out) >= 0) {
                benchmark::DoNotOptimize(g.out->data[0]);
                av_frame_unref(g.out);
            }
            if (index >= kWarmFrames) {
                keying += Clock::now() - before;
                ++timed;
            }
            ++index;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        keyDecoded();
    }
    avcodec_send_packet(decoder, nullptr);
    keyDecoded();
    const double total = std::chrono::duration<double>(Clock::now() - clockStart).count();
    const double cpu = processCpuSeconds() - cpuStart;
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    std::printf("%d %.6f %.6f %.3f %.6f\n", timed, std::chrono::duration<double>(keying).count(),
                total, peakResidentMiB(), cpu);
    return 0;
}

/// The child's side: prints "frames keying-seconds total-seconds peak-MiB".
int runOne(const std::string& engine, const std::string& mode, const fs::path& clip) {
    av_log_set_level(AV_LOG_ERROR);
    keepFrameBuffersMapped();  // as `korvala` starts
    // `korvala` leaves OpenCV's thread count as it is; its peers set theirs.
    if (engine == "opencv")
        cv::setNumThreads(kThreads);
    else if (engine == "opencv2")
        cv::setNumThreads(2);
    const bool sign = mode == "sign";
    if (engine == "chromakey")
        return runChromakey(clip);
    using Clock = std::chrono::steady_clock;
    VideoDecoder decoder(clip);
    auto first = decoder.next();
    if (!first)
        return 2;
    FrameKeyer keyFrame =
        engine == "decode" ? FrameKeyer([](const auto&, int) {}) : korvalaKeyer(first->image, sign);
    int index = 0, timed = 0;
    Clock::duration keying{};
    Clock::time_point clockStart;
    double cpuStart = 0;
    for (std::optional<DecodedFrame> frame = std::move(first); frame; frame = decoder.next()) {
        if (index == kWarmFrames) {
            clockStart = Clock::now();
            cpuStart = processCpuSeconds();
        }
        const auto before = Clock::now();
        keyFrame(frame->image, index);
        if (index >= kWarmFrames) {
            keying += Clock::now() - before;
            ++timed;
        }
        ++index;
    }
    const double total = std::chrono::duration<double>(Clock::now() - clockStart).count();
    const double cpu = processCpuSeconds() - cpuStart;
    std::printf("%d %.6f %.6f %.3f %.6f\n", timed, std::chrono::duration<double>(keying).count(),
                total, peakResidentMiB(), cpu);
    return 0;
}

// ---- the benchmarks, in the parent -----------------------------------------------------------

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

struct RunResult {
    int frames = 0;
    double keyingSeconds = 0, totalSeconds = 0, peakMiB = 0;
    double cpuSeconds = 0;  ///< of every thread, decoding included
    /// The whole process, from its start to its exit: start-up, set-up and every frame.
    double processSeconds = 0;
};

/// Runs one keying run in a child process; nothing when it failed.
std::optional<RunResult> spawnRun(const std::string& engine, const std::string& mode,
                                  const fs::path& clip) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string self = selfPath(), clipText = clip.string();
    std::vector<char*> argv{const_cast<char*>(self.c_str()),     const_cast<char*>("--keying-run"),
                            const_cast<char*>(engine.c_str()),   const_cast<char*>(mode.c_str()),
                            const_cast<char*>(clipText.c_str()), nullptr};
    pid_t child = 0;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.processSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::istringstream in(text);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !(in >> result.frames >> result.keyingSeconds >> result.totalSeconds >> result.peakMiB >>
          result.cpuSeconds) ||
        result.frames <= 0) {
        return std::nullopt;
    }
    return result;
}

/// Every run's rate and peak, by engine, mode and size, for the side-by-side table at the end.
std::map<std::string, std::vector<RunResult>>& runs() {
    static std::map<std::string, std::vector<RunResult>> all;
    return all;
}

void BM_EndToEnd(benchmark::State& state, std::string engine, std::string mode, Size size) {
    const fs::path clip = studioClip(size);
    const int outWidth = size.width, outHeight = size.height;
    int frames = 0;
    double total = 0, keying = 0, peak = 0, cpu = 0, process = 0;
    for (auto _ : state) {
        const auto run = spawnRun(engine, mode, clip);
        if (!run) {
            state.SkipWithError("the keying run failed");
            return;
        }
        state.SetIterationTime(run->totalSeconds);
        runs()[engine + " " + mode + " " + size.name].push_back(*run);
        frames += run->frames;
        total += run->totalSeconds;
        keying += run->keyingSeconds;
        cpu += run->cpuSeconds;
        process += run->processSeconds;
        peak = std::max(peak, run->peakMiB);
    }
    state.counters["fps"] = total > 0 ? frames / total : 0;
    state.counters["keying_fps"] = keying > 0 ? frames / keying : 0;
    state.counters["peak_MB"] = peak * 1.048576;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000 * cpu / frames : 0;
    state.counters["process_s"] = process / static_cast<double>(state.iterations());
    state.SetLabel(std::to_string(outWidth) + "x" + std::to_string(outHeight) + " out");
}

// ---- parts of the pipeline, in this process --------------------------------------------------

struct Clip {
    fs::path file;
    VideoInfo info;
    std::vector<korvala::platform::Image> frames;
    std::vector<cv::Mat> linear;
};

const Clip& loadedClip(const Size& size) {
    static std::map<std::string, Clip> loaded;
    auto& clip = loaded[size.name];
    if (clip.frames.empty()) {
        clip.file = studioClip(size);
        clip.info = VideoDecoder::probe(clip.file);
        VideoDecoder decoder(clip.file);
        for (int i = 0; i < 8; ++i) {
            auto frame = decoder.next();
            if (!frame)
                break;
            clip.linear.push_back(linearFromImage(frame->image));
            clip.frames.push_back(std::move(frame->image));
        }
    }
    return clip;
}

void BM_ToLinear(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(linearFromImage(clip.frames.front()));
}

void BM_FromLinear(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(imageFromLinear(clip.linear.front(), true));
}

/// The plain mode's keying of decoded frames alone, in this process: the keyer as the
/// end-to-end runs use it, without the decoding.
void BM_PlainKeying(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    const FrameKeyer keyFrame = korvalaKeyer(clip.frames.front(), false);
    int index = 0;
    for (auto _ : state) {
        keyFrame(clip.frames[static_cast<std::size_t>(index) % clip.frames.size()], index);
        ++index;
    }
    state.counters["fps"] = benchmark::Counter(index, benchmark::Counter::kIsRate);
}

void BM_StoredRenderDecode(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    KeyedVideoStore store(KeyedVideoStore::Options{scratch() / (std::string("decode-") + size.name),
                                                   &KeyParameters::shared(), [] { return false; },
                                                   KeyingServices::shared()});
    KeyedClipPreparation preparation;
    preparation.url = "file://" + clip.file.string();
    preparation.source = clip.file;
    const auto video = store.fileURL(preparation.url, KeyedVideoStore::videoExtension);
    if (!fs::exists(video))
        store.exportRendering(preparation);
    if (!fs::exists(video)) {
        state.SkipWithError("the stored render was not written");
        return;
    }
    int frames = 0;
    double rate = 0;
    const double cpuBefore = processCpuSeconds();
    try {
        for (auto _ : state) {
            // A stored render is WebM, which only the keyed-render container list opens.
            VideoDecoder decoder(video, korvala::media::ClipContainers::keyedRenders);
            rate = decoder.info().frameRate;
            while (auto frame = decoder.next()) {
                benchmark::DoNotOptimize(frame->image.pixels);
                ++frames;
            }
        }
    } catch (const VideoFileError& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // What playing the render costs its decoder threads: CPU-seconds of every thread for each
    // second of video.
    if (frames > 0 && rate > 0)
        state.counters["cpuSecondsPerSecond"] = (processCpuSeconds() - cpuBefore) / (frames / rate);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Medians of the end-to-end runs, ours beside chromakey's at the same output size.
void printSideBySide() {
    auto medianOf = [](const std::string& key, auto field) {
        std::vector<double> values;
        for (const auto& run : runs()[key])
            values.push_back(field(run));
        return median(values);
    };
    auto fps = [](const RunResult& r) { return r.frames / r.totalSeconds; };
    auto peak = [](const RunResult& r) { return r.peakMiB * 1.048576; };
    auto cpu = [](const RunResult& r) { return 1000 * r.cpuSeconds / r.frames; };
    std::printf(
        "\nEnd to end, medians of independent runs (frames per second of wall clock with "
        "decoding, %d pinned cores; CPU ms per frame of all threads, decoding included):\n",
        kThreads);
    std::printf("  %-8s %-6s %11s %10s %6s %9s %9s %8s %9s\n", "mode", "size", "korvala fps",
                "chromakey", "ratio", "CPU ms", "chromakey", "peak MB", "chromakey");
    // Each mode and size that ran for both engines: `row(mode, size, ours, peer)`.
    auto pairs = [](const auto& row) {
        for (const char* mode : {"plain", "sign"}) {
            for (const auto& size : kSizes) {
                const std::string ours = std::string("korvala ") + mode + " " + size.name;
                const std::string peer = std::string("chromakey ") + mode + " " + size.name;
                if (!runs()[ours].empty() && !runs()[peer].empty())
                    row(mode, size, ours, peer);
            }
        }
    };
    pairs(
        [&](const char* mode, const Size& size, const std::string& ours, const std::string& peer) {
            const double a = medianOf(ours, fps), b = medianOf(peer, fps);
            std::printf("  %-8s %-6s %11.1f %10.1f %5.2fx %9.1f %9.1f %8.0f %9.0f\n", mode,
                        size.name, a, b, b > 0 ? a / b : 0.0, medianOf(ours, cpu),
                        medianOf(peer, cpu), medianOf(ours, peak), medianOf(peer, peak));
        });
    // The whole process: what a learner's machine spends on one clip, set-up and start-up
    // included. The ratio is chromakey's time over ours.
    auto process = [](const RunResult& r) { return r.processSeconds; };
    std::printf("\nWhole processes, medians (seconds from start to exit, all %d frames):\n",
                kClipFrames);
    std::printf("  %-8s %-6s %10s %10s %6s\n", "mode", "size", "korvala s", "chromakey", "ratio");
    pairs(
        [&](const char* mode, const Size& size, const std::string& ours, const std::string& peer) {
            const double a = medianOf(ours, process), b = medianOf(peer, process);
            std::printf("  %-8s %-6s %10.3f %10.3f %5.2fx\n", mode, size.name, a, b,
                        a > 0 ? b / a : 0.0);
        });
    // The program's keying beside the same backend told its thread count, in the same run.
    for (const char* peerEngine : {"opencv", "opencv2"}) {
        std::printf(
            "\nThe program's keying beside OpenCV's default backend told %d threads, "
            "medians:\n",
            peerEngine == std::string("opencv") ? kThreads : 2);
        std::printf("  %-8s %-6s %11s %9s %6s %11s %9s %11s %10s\n", "mode", "size", "korvala fps",
                    "opencv", "ratio", "korvala CPU", "opencv", "korvala key", "opencv");
        for (const char* mode : {"plain", "sign"}) {
            for (const auto& size : kSizes) {
                const std::string ours = std::string("korvala ") + mode + " " + size.name;
                const std::string peer = std::string(peerEngine) + " " + mode + " " + size.name;
                if (runs()[ours].empty() || runs()[peer].empty())
                    continue;
                auto keyingFps = [](const RunResult& r) { return r.frames / r.keyingSeconds; };
                const double a = medianOf(ours, fps), b = medianOf(peer, fps);
                std::printf("  %-8s %-6s %11.1f %9.1f %5.2fx %11.1f %9.1f %11.1f %10.1f\n", mode,
                            size.name, a, b, b > 0 ? a / b : 0.0, medianOf(ours, cpu),
                            medianOf(peer, cpu), medianOf(ours, keyingFps),
                            medianOf(peer, keyingFps));
            }
        }
    }
    std::printf("  (CPU: ms per frame of all threads; key: frames per second of keying alone)\n");
    std::printf("  peak MB of decoding alone:");
    for (const auto& size : kSizes) {
        const std::string key = std::string("decode plain ") + size.name;
        if (!runs()[key].empty())
            std::printf(" %s %.0f", size.name, medianOf(key, peak));
    }
    std::printf("\n");
}

void BM_PlateCapture(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(capturePlate(clip.linear.front(), *KeyingServices::shared()));
}

void BM_PosterKeying(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            BackgroundKeyer::keyPoster(clip.frames.front(), *KeyingServices::shared()));
    }
}

void BM_Export(benchmark::State& state, Size size) {
    const auto& clip = loadedClip(size);
    int frames = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        KeyedVideoStore store(KeyedVideoStore::Options{
            scratch() / (std::string("store-") + size.name), &KeyParameters::shared(),
            [] { return false; }, KeyingServices::shared()});
        fs::remove_all(store.directory());
        KeyedClipPreparation preparation;
        preparation.url = "file://" + clip.file.string();
        preparation.source = clip.file;
        if (auto plate = BackgroundKeyer::keyPoster(clip.frames.front(), *KeyingServices::shared()))
            preparation.plate = plate->second;
        store.exportRendering(preparation);
        const auto video = store.fileURL(preparation.url, KeyedVideoStore::videoExtension);
        bytes = fs::exists(video) ? fs::file_size(video) : 0;
        const auto loop = CrossfadeLoop::make(
            clip.file,
            std::make_shared<BackgroundKeyer>(KeyParameters::shared(), std::nullopt, nullptr,
                                              KeyingServices::shared()),
            std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::milliseconds(0)),
            nullptr);
        frames +=
            loop ? static_cast<int>(
                       loop->loopRange.duration * loop->videoComposition->framesPerSecond + 0.5)
                 : 0;
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["file_kB"] = static_cast<double>(bytes) / 1024.0;
}

/// Adds --benchmark_enable_random_interleaving=true unless the caller chose.
std::vector<char*> withInterleaving(int argc, char** argv) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen || std::strstr(argv[i], "random_interleaving") != nullptr;
    if (!chosen)
        args.push_back(interleave);
    args.push_back(nullptr);
    return args;
}

}  // namespace

/// Keeps this process (and the runs it starts) on the first `count` cores it may use.
void pinToCores(int count) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof chosen, &chosen);
}

int main(int argc, char** argv) {
    // The studio clip of a size written to a file, for timing single runs from outside.
    if (argc == 4 && std::strcmp(argv[1], "--studio-clip") == 0) {
        for (const auto& size : kSizes) {
            if (size.name == std::string(argv[2])) {
                testing::writeStudioClip(argv[3], size.width, size.height, 30, kClipFrames / 30.0);
                return 0;
            }
        }
        return 2;
    }
    if (argc == 5 && std::strcmp(argv[1], "--keying-run") == 0) {
        try {
            return runOne(argv[2], argv[3], argv[4]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "keying run: %s\n", error.what());
            return 1;
        }
    }
    pinToCores(kThreads);
    auto args = withInterleaving(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    for (const auto& size : kSizes) {
        for (const char* mode : {"plain", "sign"}) {
            for (const char* engine : {"korvala", "opencv", "opencv2", "chromakey", "decode"}) {
                if (engine == std::string("decode") && mode == std::string("sign"))
                    continue;
                const std::string name =
                    std::string("EndToEnd/") + engine + "/" + mode + "/" + size.name;
                benchmark::RegisterBenchmark(name.c_str(), BM_EndToEnd, engine, mode, size)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Repetitions(3)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    for (const auto& size : kSizes) {
        const std::string suffix = std::string("/") + size.name;
        benchmark::RegisterBenchmark(("ToLinear" + suffix).c_str(), BM_ToLinear, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FromLinear" + suffix).c_str(), BM_FromLinear, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlainKeying" + suffix).c_str(), BM_PlainKeying, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlateCapture" + suffix).c_str(), BM_PlateCapture, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PosterKeying" + suffix).c_str(), BM_PosterKeying, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        if (size.height > 720)
            continue;  // an export of the largest clip takes minutes
        benchmark::RegisterBenchmark(("Export" + suffix).c_str(), BM_Export, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("StoredRenderDecode" + suffix).c_str(), BM_StoredRenderDecode,
                                     size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    printSideBySide();
    benchmark::Shutdown();
    korvala::platform::files::removeQuietly(scratch());
    return 0;
}
