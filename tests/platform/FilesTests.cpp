#include "korvala/platform/Files.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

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

namespace {

// The id of a process that has ended (and been reaped), for names of a dead process.
pid_t deadProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A temporary name as this process makes it, with its process id replaced.
std::string temporaryNameOf(pid_t pid, const std::string& target = "nzsl.db") {
    std::string name = temporarySibling(fs::path("/x") / target).filename().string();
    const auto mark = name.rfind(".tmp-");
    const auto hostEnd = name.find('-', mark + 5);
    const auto pidEnd = name.find('-', hostEnd + 1);
    return name.substr(0, hostEnd + 1) + std::to_string(pid) + name.substr(pidEnd);
}

}  // namespace

TEST(Files, StaleTemporaryNamesAreThoseOfDeadLocalProcesses) {
    const pid_t dead = deadProcess();
    const std::string d = std::to_string(dead);
    const struct {
        std::string name;
        bool stale;
    } cases[] = {
        {temporaryNameOf(dead), true},
        {temporaryNameOf(dead) + "-journal", true},
        {temporaryNameOf(dead) + "-wal", true},
        {temporaryNameOf(dead, "defaults.json"), true},
        {temporaryNameOf(dead, "a.tmp-b"), true},
        {".nzsl.db.tmp-" + d + "-1a2b-7", true},  // made before names carried the host
        {temporaryNameOf(::getpid()), false},     // a write in progress
        {temporarySibling("/x/nzsl.db").filename().string(), false},
        {".nzsl.db.tmp-00000000-" + d + "-1a2b-7", false},  // another computer's (synced folder)
        {"nzsl.db.tmp-" + d + "-1a2b-7", false},
        {".nzsl.db.tmp-" + d + "-zz-7", false},
        {".nzsl.db.tmp-" + d + "-1a2b", false},
        {".nzsl.db.tmp-0-1a2b-7", false},
        {".tmp-" + d + "-1a2b-7", false},
        {"nzsl.db", false},
        {".defaults.json.lock", false},
        {"incoming-20260115.db", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStaleTemporaryName(c.name), c.stale) << c.name;
}

TEST(Files, ReplacingAFileRemovesLeftoversOfDeadProcessesOnly) {
    korvala::testing::TempDir dir;
    const pid_t dead = deadProcess();
    const fs::path staleFile = dir / temporaryNameOf(dead);
    const fs::path staleJournal = dir / (temporaryNameOf(dead) + "-journal");
    const fs::path staleFolder = dir / temporaryNameOf(dead, "incoming-3.db");
    const fs::path live = dir / temporaryNameOf(::getpid());
    const fs::path foreign = dir / (".nzsl.db.tmp-00000000-" + std::to_string(dead) + "-1-1");
    for (const auto& f : {staleFile, staleJournal, live, foreign})
        writeAtomically(f, "left over");
    fs::create_directory(staleFolder);
    writeAtomically(staleFolder / "nzsl.db", "x");

    writeAtomically(dir / "defaults.json", "{}");

    EXPECT_FALSE(fs::exists(staleFile));
    EXPECT_FALSE(fs::exists(staleJournal));
    EXPECT_FALSE(fs::exists(staleFolder));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_EQ(readFile(dir / "defaults.json"), "{}");
}

TEST(Files, AFailedReplacementLeavesTheTargetAndNoTemporary) {
    korvala::testing::TempDir dir;
    writeAtomically(dir / "nzsl.db", "old");
    const struct {
        const char* name;
        std::function<void(const fs::path&)> produce;
    } cases[] = {
        {"producer throws after writing",
         [](const fs::path& t) {
             writeAtomically(t, "half");
             writeAtomically(fs::path(t.string() + "-journal"), "j");
             throw std::runtime_error("encoder failed");
         }},
        {"producer writes nothing", [](const fs::path&) {}},
        {"producer makes a folder",
         [&](const fs::path& t) {
             fs::create_directory(t);
             writeAtomically(t / "inner", "x");
         }},
    };
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(replaceAtomically(dir / "nzsl.db", c.produce)) << c.name;
        EXPECT_EQ(readFile(dir / "nzsl.db"), "old") << c.name;
        int entries = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1) << c.name;
    }
    replaceAtomically(dir / "nzsl.db", [](const fs::path& t) { writeAtomically(t, "new"); });
    EXPECT_EQ(readFile(dir / "nzsl.db"), "new");
}

TEST(Files, AWriteCanRefuseToCreateAMissingFolder) {
    korvala::testing::TempDir dir;
    EXPECT_THROW(writeAtomically(dir / "gone" / "journal.json", "{}", MissingFolder::fail),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "gone"));
    writeAtomically(dir / "journal.json", "{}", MissingFolder::fail);
    EXPECT_EQ(readFile(dir / "journal.json"), "{}");
}
