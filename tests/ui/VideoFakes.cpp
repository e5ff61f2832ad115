/*
 * Builds the test data for the video views: two made-up keyed preparations and small media files
 * written on demand. The live preparation carries a composition, a loop range and a poster; the
 * rendered one is marked finished and leaves those unset. A colour clip's frames carry their own
 * number as a shade of red, which frameNumberOf reads back, so a test can tell which frame a
 * picture shows.
 */
#include "VideoFakes.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>

#include "ClipWriter.hpp"

namespace korvala::testing {

keying::KeyedClipPreparation liveKeyed(const std::string& url) {
    keying::KeyedClipPreparation p;
    p.url = url;
    auto asset = std::make_shared<keying::Composition>();
    asset->source = "/clips/local-copy.mp4";
    asset->duration = 3.0;
    p.asset = asset;
    p.composition = std::make_shared<keying::VideoComposition>();
    p.loopRange = keying::TimeRange{0.2, 2.6};
    p.source = asset->source;
    p.poster = platform::Image::make(4, 4);
    return p;
}

keying::KeyedClipPreparation renderedKeyed(const std::string& url) {
    keying::KeyedClipPreparation p;
    p.url = url;
    auto asset = std::make_shared<keying::Composition>();
    asset->source = "/cache/KeyedVideos/render.webm";
    asset->duration = 2.6;
    p.asset = asset;
    p.isFinished = true;
    return p;
}

void writeColourClip(const std::filesystem::path& file, int width, int height, int fps, int frames,
                     int rotation) {
    writeClip(file, {width, height, fps, rotation, 4}, frames, [](int n, ClipFrame& frame) {
        // The shade must fit a byte, so frame numbers are distinct up to 20 (red 246); frame 21
        // would wrap from 258 to 2.
        frame.fill(static_cast<std::uint8_t>(colourOf(n)), 0, 0);
    });
}

int frameNumberOf(const platform::Image& picture) {
    if (picture.empty())
        return -1;
    const std::uint8_t* pixel = picture.row(picture.height / 2) + 4 * (picture.width / 2);
    // Undoes 12 n + 6 and rounds, so small coding losses do no harm: frame 3 is written as 42, and
    // a decoded 40 gives 2.83, which rounds to 3.
    return static_cast<int>(std::lround((pixel[0] - 6) / 12.0));
}

void writeAudioOnlyFile(const std::filesystem::path& file) {
    const std::uint32_t rate = 8000;
    const std::uint32_t bytes = rate * 2;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> silence(bytes, 0);
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

}  // namespace korvala::testing
