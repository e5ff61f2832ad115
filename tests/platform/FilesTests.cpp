#include "korvala/platform/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <vector>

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

namespace {

// What can stand where a state file should be, and what a guarded read makes of it.
struct Stand {
    const char* name;
    std::function<void(const fs::path&)> make;
    GuardedRead::State refused;   // with links refused
    GuardedRead::State followed;  // with links followed
};

const std::vector<Stand>& stands() {
    static const std::vector<Stand> all = {
        {"a FIFO nobody writes to",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         GuardedRead::State::notAFile, GuardedRead::State::notAFile},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         GuardedRead::State::notAFile, GuardedRead::State::notAFile},
        {"a 1.5 GB sparse file",
         [](const fs::path& p) {
             writeAtomically(p, "{}");
             fs::resize_file(p, 1536ull * 1024 * 1024);
         },
         GuardedRead::State::tooLarge, GuardedRead::State::tooLarge},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); },
         GuardedRead::State::unreadable, GuardedRead::State::unreadable},
        {"nothing", [](const fs::path&) {}, GuardedRead::State::missing,
         GuardedRead::State::missing},
        {"a link to a good file",
         [](const fs::path& p) {
             writeAtomically(p.string() + ".real", "{}");
             fs::create_symlink(p.string() + ".real", p);
         },
         GuardedRead::State::notAFile, GuardedRead::State::read},
        {"a good file", [](const fs::path& p) { writeAtomically(p, "{}"); },
         GuardedRead::State::read, GuardedRead::State::read},
    };
    return all;
}

}  // namespace

TEST(Files, AGuardedReadNeverBlocksNorTakesInMoreThanItsCap) {
    for (const auto& stand : stands()) {
        korvala::testing::TempDir dir;
        const auto file = dir / "plan.json";
        stand.make(file);
        const auto refused = readGuarded(file, 1024);
        EXPECT_EQ(refused.state, stand.refused) << stand.name;
        const auto followed = readGuarded(file, 1024, Links::follow);
        EXPECT_EQ(followed.state, stand.followed) << stand.name;
        if (followed.state == GuardedRead::State::read)
            EXPECT_EQ(followed.contents, "{}") << stand.name;
        else
            EXPECT_TRUE(followed.contents.empty()) << stand.name;
    }
    // The cap itself is taken; one byte more is not.
    korvala::testing::TempDir dir;
    writeAtomically(dir / "f", std::string(100, 'x'));
    EXPECT_EQ(readGuarded(dir / "f", 100).state, GuardedRead::State::read);
    EXPECT_EQ(readGuarded(dir / "f", 99).state, GuardedRead::State::tooLarge);
}

// A file rewritten in place while it is read (an engine writing it where it stands) is not
// given as read: its bytes may mix old and new, and the stamp taken before the read would make the
// next pass skip the new file as one already seen.
TEST(Files, AGuardedReadOfAFileThatChangesMeanwhileIsTriedAgainLater) {
    struct Change {
        const char* name;
        std::string bytes;  // written over the start, or appended
        bool appended;
        bool movesTime;  // else the time is put back as it was: the size alone tells
    };
    static const fs::path* changing = nullptr;
    static const Change* current = nullptr;
    struct Restore {
        ~Restore() { readGuardedStep = nullptr; }
    } restore;
    const Change changes[] = {
        {"rewritten in place at the same size", "bbbb", false, true},
        {"grown with its time put back", "more", true, false},
        // A sync engine puts the source's time back on what it wrote; the change time it cannot.
        {"rewritten in place at the same size with its time put back", "bbbb", false, false},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        korvala::testing::TempDir dir;
        const auto file = dir / "journal.json";
        writeAtomically(file, std::string(300 * 1024, 'a'));
        changing = &file;
        current = &change;
        readGuardedStep = [] {
            readGuardedStep = nullptr;  // once, after the first block
            const int fd = ::open(changing->c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            struct stat was {};
            ASSERT_EQ(::fstat(fd, &was), 0);
            const auto& bytes = current->bytes;
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), current->appended ? was.st_size : 0),
                      static_cast<ssize_t>(bytes.size()));
            struct timespec times[2] = {was.st_atim, was.st_mtim};
            if (current->movesTime)
                times[1].tv_sec += 1;
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
        };
        const auto during = readGuarded(file, 1 << 20);
        EXPECT_EQ(during.state, GuardedRead::State::unreadable);
        EXPECT_TRUE(during.contents.empty());
        struct stat now {};
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        const auto next = readGuarded(file, 1 << 20);
        ASSERT_EQ(next.state, GuardedRead::State::read);
        EXPECT_EQ(next.size, static_cast<std::int64_t>(now.st_size));
        EXPECT_EQ(next.modifiedNs, static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1'000'000'000 +
                                       now.st_mtim.tv_nsec);
        EXPECT_EQ(next.contents.substr(0, 4), change.appended ? "aaaa" : "bbbb");
    }
}

// A file replaced by rename while it is read (the way every writer of ours and most engines
// write) leaves the reader the whole earlier version: it is given as read, with that version's
// stamp, so the next pass reads the new one.
TEST(Files, AGuardedReadOfAFileReplacedMeanwhileGivesTheWholeEarlierVersion) {
    static const fs::path* replaced = nullptr;
    struct Restore {
        ~Restore() { readGuardedStep = nullptr; }
    } restore;
    korvala::testing::TempDir dir;
    const auto file = dir / "plan.json";
    writeAtomically(file, std::string(300 * 1024, 'a'));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    replaced = &file;
    readGuardedStep = [] {
        readGuardedStep = nullptr;
        writeAtomically(*replaced, std::string(200 * 1024, 'b'));
    };
    const auto during = readGuarded(file, 1 << 20);
    ASSERT_EQ(during.state, GuardedRead::State::read);
    EXPECT_EQ(during.contents, std::string(300 * 1024, 'a'));
    EXPECT_EQ(during.size, static_cast<std::int64_t>(before.st_size));
    const auto next = readGuarded(file, 1 << 20);
    ASSERT_EQ(next.state, GuardedRead::State::read);
    EXPECT_EQ(next.contents, std::string(200 * 1024, 'b'));
}

TEST(Files, MovingAsideKeepsTheFileWithItsSideFilesAndNeverWritesOver) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    std::vector<fs::path> asides;
    for (const char* round : {"first", "second"}) {
        writeAtomically(file, std::string(round) + " main");
        writeAtomically(file.string() + "-wal", std::string(round) + " log");
        asides.push_back(moveAside(file, {"-wal", "-shm"}));  // there is no -shm: skipped
        EXPECT_FALSE(fs::exists(file)) << round;
        EXPECT_FALSE(fs::exists(file.string() + "-wal")) << round;
        // One folder, the files under their own names, so the copy opens as it was.
        EXPECT_EQ(readFile(asides.back() / "userdata.sqlite"), std::string(round) + " main");
        EXPECT_EQ(readFile(asides.back() / "userdata.sqlite-wal"), std::string(round) + " log");
        EXPECT_FALSE(fs::exists(asides.back() / "userdata.sqlite-shm"));
        EXPECT_EQ(asides.back().filename().string().rfind("userdata.sqlite.damaged-", 0), 0u);
    }
    EXPECT_NE(asides[0], asides[1]);  // in the same second, still two copies
    EXPECT_EQ(readFile(asides[0] / "userdata.sqlite"), "first main");

    // Side files without their main file go all the same.
    writeAtomically(file.string() + "-shm", "index");
    const auto orphan = moveAside(file, {"-wal", "-shm"});
    EXPECT_EQ(readFile(orphan / "userdata.sqlite-shm"), "index");
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    EXPECT_THROW(moveAside(file, {"-wal", "-shm"}), fs::filesystem_error);  // nothing there

    // Whatever stands there goes, a FIFO or a link as itself.
    ::mkfifo((dir / "feed.json").c_str(), 0600);
    const auto fifo = moveAside(dir / "feed.json");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "feed.json")));
}

// A process killed at any step of moving a store aside loses nothing: before the copy is
// whole the originals are all in place, after it they are all in the copy, and a copy left
// under its partial name (where files had to be moved one by one) is completed next time.
TEST(Files, AKillAtAnyStepOfMovingAsideLosesNothing) {
    // Links where the file system has them; a folder among the side files cannot be linked,
    // and the files are then moved one by one.
    for (const bool linkable : {true, false}) {
        for (int step = 0; step < 10; ++step) {
            SCOPED_TRACE(testing::Message() << (linkable ? "links, " : "moves, ") << step);
            korvala::testing::TempDir dir;
            const auto file = dir / "userdata.sqlite";
            writeAtomically(file, "main");
            writeAtomically(file.string() + "-wal", "log");
            if (linkable)
                writeAtomically(file.string() + "-shm", "index");
            else
                writeAtomically(fs::path(file.string() + "-shm") / "inside", "index");
            const pid_t child = ::fork();
            if (child == 0) {
                static int left;
                left = step;
                moveAsideStep = [] {
                    if (left-- == 0)
                        ::kill(::getpid(), SIGKILL);
                };
                moveAside(file, {"-wal", "-shm"});
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            // The next start moves aside whatever is left in place, and completes a copy left
            // under its partial name.
            try {
                moveAside(file, {"-wal", "-shm"});
            } catch (const fs::filesystem_error&) {
                // nothing was left in place
            }
            std::vector<std::string> found;
            for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
                if (entry.is_regular_file())
                    found.push_back(readFile(entry.path()));
            }
            for (const char* kept : {"main", "log", "index"})
                EXPECT_NE(std::find(found.begin(), found.end(), kept), found.end()) << kept;
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                const auto name = entry.path().filename().string();
                EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
                EXPECT_EQ(name.rfind("userdata.sqlite.damaged-", 0), 0u) << name;
            }
        }
    }
}

TEST(Files, WhatIsWrittenIsTheUsersAloneWhateverTheUmask) {
    korvala::testing::TempDir dir;
    const mode_t previous = ::umask(0);
    writeAtomically(dir / "new" / "deeper" / "doc.json", "{}");
    copyAtomically(dir / "new" / "deeper" / "doc.json", dir / "copied" / "doc.json");
    createPrivateDirectories(dir / "made" / "here");
    ::umask(previous);
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
    EXPECT_EQ(mode(dir / "new" / "deeper" / "doc.json"), fs::perms(0600));
    EXPECT_EQ(mode(dir / "copied" / "doc.json"), fs::perms(0600));
    for (const char* folder : {"new", "new/deeper", "copied", "made", "made/here"})
        EXPECT_EQ(mode(dir / folder), fs::perms(0700)) << folder;
}

// A folder of ours that other users may read, write in or enter (made under an open umask by
// an older Korvala, or opened up by hand) is narrowed when next used: another user who can open
// it can take its lock, and one who can write in it can move what is in it. A folder of another
// user is refused.
TEST(Files, AnExistingFolderOthersMayUseIsNarrowed) {
    korvala::testing::TempDir dir;
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
    for (const unsigned before : {0777u, 0770u, 0703u, 0755u, 0750u, 0711u, 0701u, 0744u}) {
        fs::create_directories(dir / "open");
        fs::permissions(dir / "open", fs::perms(before), fs::perm_options::replace);
        createPrivateDirectories(dir / "open");
        EXPECT_EQ(mode(dir / "open"), fs::perms(0700)) << std::oct << before;
    }
    // A file written into a folder that is there (one the learner chose) leaves the folder be.
    fs::permissions(dir / "open", fs::perms(0777), fs::perm_options::replace);
    writeAtomically(dir / "open" / "doc.json", "{}");
    copyAtomically(dir / "open" / "doc.json", dir / "open" / "copy.json");
    EXPECT_EQ(mode(dir / "open"), fs::perms(0777));
    std::error_code error;
    EXPECT_TRUE(createPrivateDirectories(dir / "open", error));
    if (::getuid() == 0) {
        ASSERT_EQ(::chown((dir / "open").c_str(), 65534, 65534), 0);
        EXPECT_THROW(createPrivateDirectories(dir / "open"), fs::filesystem_error);
        EXPECT_FALSE(createPrivateDirectories(dir / "open", error));
        EXPECT_EQ(error, std::errc::operation_not_permitted);
    }
}

// Data moved to a bigger disk and linked back: the user's link to the user's folder is followed
// and the folder it leads to is the one narrowed; a link or a folder of another user is refused
// with a sentence that says so.
TEST(Files, AFolderOfOursIsOpenedThroughALinkOfOurs) {
    korvala::testing::TempDir dir;
    fs::create_directories(dir / "disk" / "korvala");
    fs::permissions(dir / "disk" / "korvala", fs::perms(0755), fs::perm_options::replace);
    fs::create_symlink(dir / "disk" / "korvala", dir / "korvala");
    OwnFolder opened = openOwnFolder(dir / "korvala");
    ASSERT_GE(opened.fd, 0) << opened.problem;
    struct stat status {};
    struct stat target {};
    ASSERT_EQ(::fstat(opened.fd, &status), 0);
    ASSERT_EQ(::stat((dir / "disk" / "korvala").c_str(), &target), 0);
    EXPECT_EQ(status.st_ino, target.st_ino);
    ::close(opened.fd);
    EXPECT_EQ(fs::status(dir / "disk" / "korvala").permissions(), fs::perms(0700));
    EXPECT_NO_THROW(createPrivateDirectories(dir / "korvala"));

    fs::create_symlink(dir / "nowhere", dir / "dangling");
    opened = openOwnFolder(dir / "dangling");
    EXPECT_LT(opened.fd, 0);
    EXPECT_NE(opened.problem.find((dir / "dangling").string()), std::string::npos);
    if (::getuid() != 0)
        return;
    struct Case {
        const char* name;
        bool linkIsTheirs;
        bool folderIsTheirs;
        const char* said;
    };
    for (const Case c : {Case{"their link to our folder", true, false,
                              "is a link that belongs to "
                              "another user"},
                         Case{"our link to their folder", false, true,
                              "leads to a folder that belongs to another user"},
                         Case{"their folder", false, true, "belongs to another user"}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name / "target";
        const fs::path link = dir / c.name / "korvala";
        fs::create_directories(folder);
        const bool throughLink = std::string_view(c.name) != "their folder";
        if (throughLink)
            fs::create_symlink(folder, link);
        if (c.folderIsTheirs) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        if (c.linkIsTheirs) {
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        }
        const fs::path asked = throughLink ? link : folder;
        opened = openOwnFolder(asked);
        EXPECT_LT(opened.fd, 0);
        EXPECT_EQ(opened.problem, asked.string() + " " + c.said);
        EXPECT_EQ(opened.error, std::errc::operation_not_permitted);
        EXPECT_THROW(createPrivateDirectories(asked), fs::filesystem_error);
    }
}
