// Illustration look-ups: the first look-up in a folder lists it; every later one is answered
// from memory. Compare "FirstLookup" with "LaterLookup" in one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/platform/Files.hpp"

namespace fs = std::filesystem;
using korvala::media::IllustrationStore;

namespace {

/// A folder of 5,000 illustrations and their thumbnails (empty files: only names matter here).
fs::path makeFolder() {
    fs::path folder = korvala::platform::files::makeTemporaryDirectory("korvala-bench-signs");
    for (int i = 0; i < 5000; ++i) {
        std::ofstream(folder / ("sign-" + std::to_string(i) + ".png"));
        std::ofstream(folder / ("50.sign-" + std::to_string(i) + ".png"));
    }
    return folder;
}

/// A folder removed when the program ends.
struct OwnedFolder {
    fs::path path;
    ~OwnedFolder() { korvala::platform::files::removeQuietly(path); }
};

const fs::path& sharedFolder() {
    static const OwnedFolder folder{makeFolder()};
    return folder.path;
}

constexpr int kFirstLookups = 200;

void FirstLookup(benchmark::State& state) {
    // Links to the folder are folders the process has not listed yet.
    const fs::path& source = sharedFolder();
    static const OwnedFolder owned{[&] {
        fs::path folder = korvala::platform::files::makeTemporaryDirectory("korvala-bench-links");
        for (int i = 0; i < kFirstLookups; ++i)
            fs::create_directory_symlink(source, folder / std::to_string(i));
        return folder;
    }()};
    const fs::path& links = owned.path;
    int round = 0;
    for (auto _ : state) {
        IllustrationStore store(links / std::to_string(round++ % kFirstLookups));
        benchmark::DoNotOptimize(store.url("sign-2500.png", IllustrationStore::Size::full));
    }
}

void LaterLookup(benchmark::State& state) {
    IllustrationStore store(sharedFolder());
    store.url("sign-0.png", IllustrationStore::Size::full);  // lists the folder
    int i = 0;
    for (auto _ : state) {
        auto name = "sign-" + std::to_string(i++ % 5000) + ".png";
        benchmark::DoNotOptimize(store.url(name, IllustrationStore::Size::thumbnail));
    }
}

}  // namespace

BENCHMARK(FirstLookup)->Iterations(kFirstLookups);
BENCHMARK(LaterLookup);
BENCHMARK_MAIN();
