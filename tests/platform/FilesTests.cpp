#include "korvala/platform/Files.hpp"

#include <gtest/gtest.h>

#include "TempDir.hpp"

namespace fs = std::filesystem;
using namespace korvala::platform::files;

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
    korvala::testing::TempDir dir;
    auto target = dir / "sub" / "doc.json";
    writeAtomically(target, "one");
    writeAtomically(target, "two");
    EXPECT_EQ(readFile(target), "two");
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(target.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Files, CopyAndMoveReplaceTheTarget) {
    korvala::testing::TempDir dir;
    writeAtomically(dir / "a", "A");
    writeAtomically(dir / "b", "B");
    copyAtomically(dir / "a", dir / "b");
    EXPECT_EQ(readFile(dir / "b"), "A");
    moveReplacing(dir / "a", dir / "c");
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(readFile(dir / "c"), "A");
    EXPECT_THROW(readFile(dir / "missing"), fs::filesystem_error);
    EXPECT_THROW(copyAtomically(dir / "missing", dir / "d"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "d"));
}
