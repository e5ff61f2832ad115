#pragma once
// A keyed video store in a temporary folder, for the store's and the recordings' tests: the
// store alone, or the store beside a keyed loop of a small studio clip to record from.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"

namespace korvala::keying::testing {

inline const std::string kUrl = "https://media.nzsl.nz/videos/hello.mp4";

inline void writeBytes(const std::filesystem::path& file, std::uintmax_t size) {
    std::ofstream out(file, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size) - 1);
    out.put('\0');
}

inline void age(const std::filesystem::path& file, std::chrono::seconds by) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - by);
}

struct StoreFixture {
    korvala::testing::TempDir dir;
    KeyParameters parameters;
    bool constrained = false;
    KeyedVideoStore store{KeyedVideoStore::Options{
        dir / "KeyedVideos", &parameters, [this] { return constrained; }, plainServices()}};
};

/// A store and a keyed loop of a small studio clip, to record or render from.
struct RecordingFixture {
    korvala::testing::TempDir dir;
    KeyParameters parameters;
    std::unique_ptr<KeyedVideoStore> store =
        std::make_unique<KeyedVideoStore>(KeyedVideoStore::Options{
            dir / "KeyedVideos", &parameters, [] { return false; }, plainServices()});
    std::optional<CrossfadeLoop> loop;

    RecordingFixture() {
        writeStudioClip(dir / "sign.mp4", 64, 48, 25, 1.2);
        loop = CrossfadeLoop::make(
            dir / "sign.mp4",
            std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr, plainServices()),
            std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::milliseconds(200)),
            nullptr);
    }
    KeyedClipPreparation preparationOf(const std::string& url) const {
        KeyedClipPreparation preparation;
        preparation.url = url;
        preparation.asset = loop->asset;
        preparation.composition = loop->videoComposition;
        preparation.loopRange = loop->loopRange;
        preparation.source = dir / "sign.mp4";
        return preparation;
    }
};

}  // namespace korvala::keying::testing
