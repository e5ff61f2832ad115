// The korvala-install-dictionary program, run as `make run` runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "TempDir.hpp"
#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Resources.hpp"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the pipe can't be opened or the program is ended by a signal, so
// neither expected code, 0 or 1, can match by accident.
struct Run {
    int status = -1;
    std::string output;
};

Run runInstaller(const fs::path& container) {
    const auto program =
        *korvala::platform::resources::executableFolder() / "korvala-install-dictionary";
    // The variable is set for this one child, so the test process keeps its own environment. The
    // quotes hold a path with a space, such as "group container", together as one shell word, and
    // 2>&1 puts error text into the pipe, which otherwise carries only standard output.
    const std::string command =
        "KORVALA_GROUP_CONTAINER='" + container.string() + "' '" + program.string() + "' 2>&1";
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = ::pclose(pipe);
    // pclose gives a wait status and not the exit code, so it has to be unpacked before it can be
    // compared with 0 or 1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(InstallDictionaryTool, InstallsTheShippedCopyAndSaysWhere) {
    korvala::testing::TempDir dir;
    const auto container = dir / "group container";
    const auto file = container / "Dictionary" / "nzsl.db";

    const auto first = runInstaller(container);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find(file.string()), std::string::npos) << first.output;
    auto store = korvala::data::DictionaryStore::openingExistingAt(
        korvala::data::DatabaseLocation(file.parent_path()));
    const auto shippedVersion =
        korvala::data::DictionaryStore::openingExistingAt(
            korvala::data::DatabaseLocation(korvala::data::BundledDatabase::url().parent_path()))
            ->dataVersion();
    // The expected version is read from the bundled file, so the test holds when a new dictionary
    // is shipped.
    EXPECT_EQ(store->dataVersion(), shippedVersion);

    // A damaged installed file is replaced on the next run.
    korvala::platform::files::writeAtomically(file, "damaged");
    const auto second = runInstaller(container);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_GE(korvala::data::DictionaryStore::openingExistingAt(
                  korvala::data::DatabaseLocation(file.parent_path()))
                  ->signCount(),
              120);
}

TEST(InstallDictionaryTool, FailsClearlyWhenTheContainerCannotBeUsed) {
    korvala::testing::TempDir dir;
    // A plain file stands where a folder is needed, so no Dictionary folder can be made under it.
    korvala::platform::files::writeAtomically(dir / "not a folder", "x");
    const auto run = runInstaller(dir / "not a folder");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.starts_with("korvala-install-dictionary: ")) << run.output;
}
