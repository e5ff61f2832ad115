// Keying speed: frames per second for playback (plate method, guided filter, steadier, 2x
// Lanczos) and export, plate capture and calibration, poster keying, decoding of the stored
// render, and FFmpeg's own chromakey filter on the same frames as a simple peer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "KeyingFixtures.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/VideoFile.hpp"
#include "korvala/platform/Files.hpp"

using namespace korvala::keying;
namespace fs = std::filesystem;

namespace {

struct Clip {
    std::string name;
    fs::path file;
    VideoInfo info;
    std::vector<korvala::platform::Image> frames;  // decoded once, upright
    std::vector<cv::Mat> linear;
};

fs::path scratch() {
    static const fs::path dir =
        korvala::platform::files::makeTemporaryDirectory("korvala-bench-keying");
    return dir;
}

std::vector<Clip>& clips() {
    static std::vector<Clip> all = [] {
        std::vector<Clip> list;
        auto add = [&](const std::string& name, const fs::path& file) {
            Clip clip{name, file, VideoDecoder::probe(file), {}, {}};
            VideoDecoder decoder(file);
            while (auto frame = decoder.next()) {
                if (clip.frames.size() >= 48)
                    break;
                clip.linear.push_back(linearFromImage(frame->image));
                clip.frames.push_back(std::move(frame->image));
            }
            list.push_back(std::move(clip));
        };
        const fs::path generated720 = scratch() / "studio-1280x720.mp4";
        const fs::path generated480 = scratch() / "studio-640x480.mp4";
        testing::writeStudioClip(generated720, 1280, 720, 30, 2.0);
        testing::writeStudioClip(generated480, 640, 480, 30, 2.0);
        add("generated-640x480", generated480);
        add("generated-1280x720", generated720);
        const fs::path samples = fs::path(KORVALA_BUILD_SHARE_DIR) / "clips";
        std::error_code error;
        int taken = 0;
        for (fs::directory_iterator it(samples, error);
             !error && it != fs::directory_iterator() && taken < 2; ++it) {
            if (it->path().extension() != ".mp4")
                continue;
            add("sample-" + it->path().stem().string(), it->path());
            ++taken;
        }
        return list;
    }();
    return all;
}

std::shared_ptr<KeyingServices> services() {
    static auto s = std::make_shared<KeyingServices>(KeyingServices{
        std::make_shared<CascadeFaceDetector>(), std::make_shared<UnavailableSegmenter>()});
    return s;
}

/// Per-frame costs in milliseconds, for the ratio printed at the end.
std::map<std::string, double>& perFrame() {
    static std::map<std::string, double> values;
    return values;
}

void BM_PlaybackKeying(benchmark::State& state, std::size_t index) {
    auto& clip = clips().at(index);
    auto plate = BackgroundKeyer::keyPoster(clip.frames.front(), *services());
    auto keyer = std::make_shared<BackgroundKeyer>(
        KeyParameters::shared(), plate ? std::optional(plate->second) : std::nullopt, nullptr,
        services());
    auto upscaler =
        std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::milliseconds(200));
    const double fd = 1.0 / loopFramesPerSecond(clip.info.frameRate);
    KeyingInstruction body{{0, 100}, keyer, 1, std::nullopt, fd, upscaler, nullptr};
    std::size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CompositionRequest request{
            static_cast<double>(i) * fd, &body, clip.linear[i % clip.linear.size()], {}};
        benchmark::DoNotOptimize(KeyingCompositor::render(request));
        ++i;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    perFrame()["playback " + clip.name] = ms / static_cast<double>(i);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}

void BM_Export(benchmark::State& state, std::size_t index) {
    auto& clip = clips().at(index);
    int frames = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        KeyedVideoStore store(KeyedVideoStore::Options{scratch() / ("store-" + clip.name),
                                                       &KeyParameters::shared(),
                                                       [] { return false; }, services()});
        fs::remove_all(store.directory());
        KeyedClipPreparation preparation;
        preparation.url = "file://" + clip.file.string();
        preparation.source = clip.file;
        if (auto plate = BackgroundKeyer::keyPoster(clip.frames.front(), *services())) {
            preparation.plate = plate->second;
        }
        store.exportRendering(preparation);
        const auto video = store.fileURL(preparation.url, KeyedVideoStore::videoExtension);
        bytes = fs::exists(video) ? fs::file_size(video) : 0;
        const auto loop = CrossfadeLoop::make(
            clip.file,
            std::make_shared<BackgroundKeyer>(KeyParameters::shared(), std::nullopt, nullptr,
                                              services()),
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

void BM_StoredRenderDecode(benchmark::State& state, std::size_t index) {
    auto& clip = clips().at(index);
    KeyedVideoStore store(KeyedVideoStore::Options{scratch() / ("decode-" + clip.name),
                                                   &KeyParameters::shared(), [] { return false; },
                                                   services()});
    KeyedClipPreparation preparation;
    preparation.url = "file://" + clip.file.string();
    preparation.source = clip.file;
    const auto video = store.fileURL(preparation.url, KeyedVideoStore::videoExtension);
    if (!fs::exists(video))
        store.exportRendering(preparation);
    int frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        VideoDecoder decoder(video);
        seconds = decoder.info().duration;
        while (auto frame = decoder.next()) {
            benchmark::DoNotOptimize(frame->image.pixels);
            ++frames;
        }
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["clip_fps"] = loopFramesPerSecond(clip.info.frameRate);
    state.counters["seconds"] = seconds;
}

void BM_PlateCapture(benchmark::State& state, std::size_t index) {
    auto& clip = clips().at(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(capturePlate(clip.linear.front(), *services()));
}

void BM_PosterKeying(benchmark::State& state, std::size_t index) {
    auto& clip = clips().at(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(BackgroundKeyer::keyPoster(clip.frames.front(), *services()));
}

/// FFmpeg's chromakey filter on the same frames, keyed against the wall colour.
void BM_ChromakeyPeer(benchmark::State& state, std::size_t index) {
    auto& clip = clips().at(index);
    const int w = clip.frames.front().width, h = clip.frames.front().height;
    const auto& corner = clip.frames.front();
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", corner.row(h / 4)[16],
                  corner.row(h / 4)[17], corner.row(h / 4)[18]);
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *source = nullptr, *sink = nullptr, *key = nullptr;
    char args[128];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1",
                  w, h, AV_PIX_FMT_YUVA444P);
    avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                 graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                 graph);
    std::string keyArgs = std::string("color=") + colour + ":similarity=0.12:blend=0.05";
    avfilter_graph_create_filter(&key, avfilter_get_by_name("chromakey"), "key", keyArgs.c_str(),
                                 nullptr, graph);
    avfilter_link(source, 0, key, 0);
    avfilter_link(key, 0, sink, 0);
    if (avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("chromakey graph could not be built");
        return;
    }
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_YUVA444P, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    std::vector<AVFrame*> inputs;
    for (const auto& image : clip.frames) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUVA444P;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 0);
        const std::uint8_t* planes[4] = {image.row(0), nullptr, nullptr, nullptr};
        const int strides[4] = {image.stride, 0, 0, 0};
        sws_scale(sws, planes, strides, 0, h, frame->data, frame->linesize);
        inputs.push_back(frame);
    }
    AVFrame* out = av_frame_alloc();
    std::int64_t pts = 0;
    const auto start = std::chrono::steady_clock::now();
    std::size_t i = 0;
    for (auto _ : state) {
        AVFrame* in = av_frame_clone(inputs[i % inputs.size()]);
        in->pts = pts++;
        if (av_buffersrc_add_frame(source, in) < 0)
            break;
        av_frame_free(&in);
        while (av_buffersink_get_frame(sink, out) >= 0)
            av_frame_unref(out);
        ++i;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    perFrame()["chromakey " + clip.name] = ms / static_cast<double>(i);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
    av_frame_free(&out);
    for (auto* frame : inputs)
        av_frame_free(&frame);
    sws_freeContext(sws);
    avfilter_graph_free(&graph);
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(4);  // the targets are for a 4-core machine
    benchmark::Initialize(&argc, argv);
    for (std::size_t i = 0; i < clips().size(); ++i) {
        const std::string name = clips()[i].name;
        benchmark::RegisterBenchmark(("PlaybackKeying/" + name).c_str(), BM_PlaybackKeying, i)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("ChromakeyPeer/" + name).c_str(), BM_ChromakeyPeer, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlateCapture/" + name).c_str(), BM_PlateCapture, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PosterKeying/" + name).c_str(), BM_PosterKeying, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Export/" + name).c_str(), BM_Export, i)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("StoredRenderDecode/" + name).c_str(), BM_StoredRenderDecode,
                                     i)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nCost per frame against FFmpeg's chromakey filter (same frames, same run):\n");
    for (const auto& clip : clips()) {
        const auto ours = perFrame().find("playback " + clip.name);
        const auto peer = perFrame().find("chromakey " + clip.name);
        if (ours == perFrame().end() || peer == perFrame().end() || peer->second <= 0)
            continue;
        std::printf("  %-28s %8.2f ms vs %6.2f ms  ratio %.1f\n", clip.name.c_str(), ours->second,
                    peer->second, ours->second / peer->second);
    }
    benchmark::Shutdown();
    korvala::platform::files::removeQuietly(scratch());
    return 0;
}
