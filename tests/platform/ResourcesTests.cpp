// The resource resolver's candidate folders and their order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.hpp"
#include "korvala/platform/Resources.hpp"

namespace resources = korvala::platform::resources;
namespace fs = std::filesystem;

TEST(Resources, CandidatesInOrder) {
    korvala::testing::TempDir dir;
    ::setenv("KORVALA_RESOURCES", (dir / "override").c_str(), 1);
    const auto candidates = resources::candidateFolders();
    // With the override set there are three: the override, the share folder beside the
    // executable's folder, and the build's own. The override is listed even while it does not
    // exist.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], dir / "override");
    EXPECT_EQ(candidates[1],
              (*resources::executableFolder() / ".." / "share" / "korvala").lexically_normal());
    EXPECT_EQ(candidates[2], fs::path(KORVALA_BUILD_SHARE_DIR));

    // The override is used only when it exists; otherwise the next existing folder wins.
    EXPECT_NE(resources::resourceFolder(), dir / "override");
    // Nothing is remembered between calls: once the folder exists, the next call finds it.
    fs::create_directories(dir / "override");
    EXPECT_EQ(resources::resourceFolder(), dir / "override");

    ::setenv("KORVALA_RESOURCES", "", 1);
    // An empty variable counts as no override, leaving the other two candidates.
    EXPECT_EQ(resources::candidateFolders().size(), 2u);
    ::unsetenv("KORVALA_RESOURCES");
}

TEST(Resources, FirstExistingFolderWins) {
    korvala::testing::TempDir dir;
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c");
    korvala::platform::files::writeAtomically(dir / "file", "not a folder");
    // "a" is missing and "file" exists but is not a folder, so both are passed over and "b" wins.
    EXPECT_EQ(resources::firstExistingFolder({dir / "a", dir / "file", dir / "b", dir / "c"}),
              dir / "b");
    // Turned round, "c" wins: the order given decides, not the name.
    EXPECT_EQ(resources::firstExistingFolder({dir / "c", dir / "b"}), dir / "c");
    EXPECT_EQ(resources::firstExistingFolder({dir / "a"}), std::nullopt);
    EXPECT_EQ(resources::firstExistingFolder({}), std::nullopt);
}
