/*
 * Checks a key-value settings store, first through its shared interface on a memory and a file
 * backend, then on the file backend alone. Most file tests put a certain state at a path in a
 * fresh temporary folder, build a store on that path, and compare what the store returns with what
 * is on disk. The file is the only link between stores, so several instances, threads and
 * processes work on one path to show that writes merge and readers see whole documents. The lock
 * refusal hook and the environment outlive a single test, so the tests that change them put them
 * back.
 */
#include "korvala/platform/Defaults.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.hpp"
#include "korvala/platform/FileLock.hpp"
#include "korvala/platform/Files.hpp"

namespace fs = std::filesystem;
using korvala::platform::Defaults;
using korvala::platform::FileDefaults;
using korvala::platform::MemoryDefaults;
using korvala::testing::TempDir;
using nlohmann::json;

namespace {

// Writes the bytes straight into place, past the store and its checks, so a test can plant content
// that the store itself would not produce. Binary mode keeps them exact.
void writeRaw(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Both implementations must behave alike; each case runs on both.
struct Backend {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. The memory
    // backend ignores the folder.
    std::unique_ptr<Defaults> (*make)(const fs::path& folder);
};

const Backend backends[] = {
    {"memory",
     [](const fs::path&) -> std::unique_ptr<Defaults> {
         return std::make_unique<MemoryDefaults>();
     }},
    {"file",
     [](const fs::path& folder) -> std::unique_ptr<Defaults> {
         // The "nested" folder does not exist yet, so the first write has to create it.
         return std::make_unique<FileDefaults>(folder / "nested" / "defaults.json");
     }},
};

}  // namespace

TEST(DefaultsTests, TypedReadsGiveNothingForMissingKeysAndOtherTypes) {
    for (const Backend& backend : backends) {
        SCOPED_TRACE(backend.name);
        TempDir dir;
        auto defaults = backend.make(dir.path());
        defaults->set("s", "text");
        defaults->set("i", 42);
        defaults->set("neg", -7);
        // This is 2^64 - 1, above the largest std::int64_t, so integer() must give nothing instead
        // of a wrapped -1, while number() gives the nearest double.
        defaults->set("big", std::uint64_t{18446744073709551615ULL});
        defaults->set("d", 2.5);
        defaults->set("b", true);
        defaults->set("o", json{{"k", 1}});

        struct Case {
            const char* key;
            std::optional<std::string> s;
            std::optional<std::int64_t> i;
            std::optional<double> d;
            std::optional<bool> b;
        };
        // Columns are the expected string, integer, number and boolean. An integer also reads as a
        // number (42 gives 42.0), but 2.5 does not read as an integer, and true is not taken for
        // 1.
        const Case cases[] = {
            {"s", "text", std::nullopt, std::nullopt, std::nullopt},
            {"i", std::nullopt, 42, 42.0, std::nullopt},
            {"neg", std::nullopt, -7, -7.0, std::nullopt},
            {"big", std::nullopt, std::nullopt, 18446744073709551615.0, std::nullopt},
            {"d", std::nullopt, std::nullopt, 2.5, std::nullopt},
            {"b", std::nullopt, std::nullopt, std::nullopt, true},
            {"o", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(defaults->string(c.key), c.s);
            EXPECT_EQ(defaults->integer(c.key), c.i);
            EXPECT_EQ(defaults->number(c.key), c.d);
            EXPECT_EQ(defaults->boolean(c.key), c.b);
        }
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(defaults->value("o"), (json{{"k", 1}}));
        EXPECT_EQ(defaults->value("missing"), std::nullopt);
    }
}

TEST(DefaultsTests, SetReplacesAndRemoveDeletes) {
    for (const Backend& backend : backends) {
        SCOPED_TRACE(backend.name);
        TempDir dir;
        auto defaults = backend.make(dir.path());
        defaults->remove("never-set");  // removing a missing key is harmless
        defaults->set("quiz.revealedDay", "2026-03-05");
        defaults->set("quiz.revealedDay", "2026-03-06");
        defaults->set("other", 1);
        EXPECT_EQ(defaults->string("quiz.revealedDay"), "2026-03-06");
        defaults->remove("quiz.revealedDay");
        EXPECT_EQ(defaults->value("quiz.revealedDay"), std::nullopt);
        // Removing one key must leave its neighbours alone.
        EXPECT_EQ(defaults->integer("other"), 1);
    }
}

TEST(DefaultsTests, TextThatIsNotUtf8IsRefusedAndNothingIsLost) {
    for (const Backend& backend : backends) {
        SCOPED_TRACE(backend.name);
        TempDir dir;
        auto defaults = backend.make(dir.path());
        defaults->set("kept", "yes");
        // The bytes 0xFF and 0xFE occur in no UTF-8 text. The memory backend has to refuse them
        // too, or code tested on it could fail only once it runs on a file.
        EXPECT_ANY_THROW(defaults->set("bad", std::string("\xff\xfe")));
        EXPECT_EQ(defaults->string("kept"), "yes");
        EXPECT_EQ(defaults->value("bad"), std::nullopt);
    }
}

TEST(FileDefaultsTests, TwoInstancesOnOneFileSeeEachOthersWrites) {
    TempDir dir;
    const fs::path file = dir / "defaults.json";
    FileDefaults writer(file);
    FileDefaults reader(file);
    // This read comes before the first write on purpose: a reader that held on to its first result
    // would fail the next check.
    EXPECT_EQ(reader.string("quiz.revealedDay"), std::nullopt);
    writer.set("quiz.revealedDay", "2026-03-05");
    EXPECT_EQ(reader.string("quiz.revealedDay"), "2026-03-05");
    // The second instance now writes. It has to add to what the file holds at that moment, or the
    // key set by the first instance would be dropped.
    reader.set("practice.sessionLength", 10);
    EXPECT_EQ(writer.integer("practice.sessionLength"), 10);
    EXPECT_EQ(writer.string("quiz.revealedDay"), "2026-03-05");
    EXPECT_EQ(json::parse(korvala::platform::files::readFile(file)),
              (json{{"quiz.revealedDay", "2026-03-05"}, {"practice.sessionLength", 10}}));
}

TEST(FileDefaultsTests, DamagedFilesReadAsEmptyAndAreKeptBesideTheNextWrite) {
    // Handling this with one stack frame per level could exhaust the stack, hence 200,000 levels.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    // The array and string forms are valid JSON but not objects. The binary form passes its length
    // because it starts with a NUL byte. The last form is valid too, but its 9 characters around
    // the padding take it over maxFileBytes, so size alone rules it out.
    const std::pair<const char*, std::string> forms[] = {
        {"empty", ""},
        {"garbage", "not json at all"},
        {"truncated", "{\"a\": \"b\", \"sync.folder\": \"/mnt/share\""},
        {"array", "[1, 2]"},
        {"string", "\"x\""},
        {"binary", std::string("\0\x01\x02", 3)},
        {"a value nested deep", "{\"sync.folder\": \"/mnt/share\", \"a\": " + deep + "}"},
        {"a whole document nested deep", deep},
        {"too large", "{\"a\": \"" + std::string(FileDefaults::maxFileBytes, 'x') + "\"}"},
    };
    for (const auto& [name, text] : forms) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path file = dir / "defaults.json";
        const fs::path kept = dir / "defaults.json.damaged";
        writeRaw(file, text);
        FileDefaults defaults(file);
        EXPECT_EQ(defaults.value("a"), std::nullopt);
        EXPECT_EQ(defaults.value("sync.folder"), std::nullopt);
        // Reading moves nothing aside; the copy appears only when a write is about to replace the
        // damaged file.
        EXPECT_FALSE(fs::exists(kept));
        defaults.set("a", "fresh");
        EXPECT_EQ(defaults.string("a"), "fresh");
        EXPECT_EQ(json::parse(korvala::platform::files::readFile(file)), (json{{"a", "fresh"}}));
        if (text.empty()) {
            EXPECT_FALSE(fs::exists(kept));  // nothing to keep
        } else {
            ASSERT_TRUE(fs::exists(kept));
            // Compared inside EXPECT_TRUE so that a mismatch does not print the very large texts.
            EXPECT_TRUE(korvala::platform::files::readFile(kept) == text);
        }
    }
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a plain
// open and read to the end would not return here.
TEST(FileDefaultsTests, SomethingOtherThanAFileInPlaceNeverHangs) {
    const struct {
        const char* name;
        void (*make)(const fs::path& file);
    } cases[] = {
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }},
        {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"link to /dev/null", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "defaults.json";
        c.make(file);
        FileDefaults defaults(file);
        EXPECT_EQ(defaults.value("a"), std::nullopt);
        defaults.set("a", 1);  // holds nothing to lose: a file takes its place
        EXPECT_EQ(defaults.integer("a"), 1);
        // symlink_status does not follow links, so this shows that the link itself was replaced,
        // not written through.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_FALSE(fs::exists(dir / "defaults.json.damaged"));
    }
}

TEST(FileDefaultsTests, MissingFolderReadsAsEmptyAndRemoveCreatesNothing) {
    TempDir dir;
    const fs::path file = dir / "absent" / "defaults.json";
    FileDefaults defaults(file);
    EXPECT_EQ(defaults.value("k"), std::nullopt);
    // A remove with nothing to delete must not write an empty document.
    defaults.remove("k");
    EXPECT_FALSE(fs::exists(file));
    defaults.set("k", 1);
    EXPECT_TRUE(fs::exists(file));
}

TEST(FileDefaultsTests, AFileThatCannotBeOpenedIsNotOverwritten) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    TempDir dir;
    const fs::path file = dir / "defaults.json";
    writeRaw(file, "{\"keep\":1}");
    ::chmod(file.c_str(), 0);
    FileDefaults defaults(file);
    EXPECT_EQ(defaults.value("keep"), std::nullopt);
    // Reads may treat the unreadable file as empty, but a write may not: saving only "other" would
    // discard "keep".
    EXPECT_ANY_THROW(defaults.set("other", 2));
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(korvala::platform::files::readFile(file), "{\"keep\":1}");
}

TEST(FileDefaultsTests, AFolderInTheWayIsAnErrorNotACrash) {
    TempDir dir;
    const fs::path file = dir / "defaults.json";
    // The folder takes the file's own name and is not empty, so a rename cannot replace it.
    fs::create_directories(file / "child");
    FileDefaults defaults(file);
    EXPECT_EQ(defaults.value("k"), std::nullopt);
    EXPECT_ANY_THROW(defaults.set("k", 1));
    EXPECT_TRUE(fs::is_directory(file / "child"));
}

TEST(FileDefaultsTests, ConcurrentWritersInSeveralProcessesLoseNoKey) {
    TempDir dir;
    const fs::path file = dir / "defaults.json";
    constexpr int processes = 4;
    // 4 processes with 25 keys each give 100 distinct keys. No key is written twice, so a missing
    // one means a process saved a document that lacked another's write.
    constexpr int keysEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            // An exception must not leave this block, or the child would run on into the parent's
            // part of the test. It is reported through the exit status instead.
            try {
                FileDefaults defaults(file);
                for (int k = 0; k < keysEach; ++k) {
                    defaults.set("p" + std::to_string(p) + ".k" + std::to_string(k), k);
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    FileDefaults defaults(file);
    for (int p = 0; p < processes; ++p) {
        for (int k = 0; k < keysEach; ++k) {
            EXPECT_EQ(defaults.integer("p" + std::to_string(p) + ".k" + std::to_string(k)), k);
        }
    }
}

TEST(FileDefaultsTests, AReaderDuringWritesAlwaysSeesAWholeDocument) {
    TempDir dir;
    const fs::path file = dir / "defaults.json";
    FileDefaults writer(file);
    // Gives the reader a document to find from the start.
    writer.set("n", 0);
    std::atomic<bool> done{false};
    std::thread writing([&] {
        // The padding grows from 10 to 2000 characters, so the documents differ in length and a
        // half-written one would not parse.
        for (int i = 1; i <= 200; ++i)
            writer.set("n", json{{"i", i}, {"pad", std::string(i * 10, 'x')}});
        done = true;
    });
    int partial = 0;
    while (!done) {
        std::string text;
        try {
            text = korvala::platform::files::readFile(file);
        } catch (...) {
            // A failed read is no evidence of a partial document, so it is not counted.
            continue;
        }
        // With exceptions turned off, parse marks bad text as discarded instead of throwing.
        if (json::parse(text, nullptr, false).is_discarded())
            ++partial;
    }
    writing.join();
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(FileDefaults(file).value("n")->at("i"), 200);
}

TEST(FileDefaultsTests, StandardAndSharedFiles) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may not survive the setenv calls below.
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/korvala-config-test", 1);
    EXPECT_EQ(FileDefaults::standardFile(),
              fs::path("/tmp/korvala-config-test/korvala/defaults.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
    EXPECT_EQ(FileDefaults::standardFile().filename(), "defaults.json");
    EXPECT_NE(FileDefaults::standardFile().string().find(".config/korvala"), std::string::npos);
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(FileDefaults::sharedFile("/c/group"), fs::path("/c/group/defaults.json"));
}

namespace {

// Stands in for the system's answer: an errno value refuses that lock method, 0 lets it go ahead.
int refuseFlock(korvala::platform::FileLock::Method method) {
    return method == korvala::platform::FileLock::Method::flock ? ENOLCK : 0;
}
int refuseEveryLock(korvala::platform::FileLock::Method) {
    return ENOLCK;
}

}  // namespace

// Where the file system refuses flock (some FUSE and SMB mounts) the writes lock a byte range
// instead, and where it keeps no lock at all they still go ahead: a setting is always kept.
TEST(FileDefaultsTests, WhereFlockIsRefusedSettingsAreStillKept) {
    // The first round leaves the byte-range lock available, the second leaves none.
    for (auto* refuse : {refuseFlock, refuseEveryLock}) {
        TempDir dir;
        const fs::path file = dir / "korvala" / "defaults.json";
        korvala::platform::FileLock::refusal = refuse;
        FileDefaults writer(file);
        EXPECT_NO_THROW(writer.set("quiz.revealedDay", "2026-03-05"));
        EXPECT_NO_THROW(writer.set("practice.sessionLength", 10));
        EXPECT_NO_THROW(writer.remove("practice.sessionLength"));
        // Cleared before the checks, which use fresh stores so that the values must come from the
        // file.
        korvala::platform::FileLock::refusal = nullptr;
        EXPECT_EQ(FileDefaults(file).string("quiz.revealedDay"), "2026-03-05");
        EXPECT_EQ(FileDefaults(file).integer("practice.sessionLength"), std::nullopt);
    }
}
