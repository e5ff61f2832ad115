/*
 * Exercises, with real files, the scratch folders that clips are recorded into and the folder
 * where finished ones are kept. A clip's path comes from RecordingScratch, and
 * SavedRecordings::keep moves the file to a name built from sign number, display order and time.
 * The listing rebuilds each item from that name, with no index beside it, so the rules for writing
 * and reading names have to agree. The other tests cover name clashes, refused input, missing
 * folders and moves between file systems.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "TempDir.hpp"
#include "korvala/media/RecordingScratch.hpp"
#include "korvala/media/SavedRecordings.hpp"
#include "korvala/media/SignRecordingError.hpp"

using namespace korvala::media;
using korvala::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

// Just the size matters, as the tests add up bytes. The stream closes on return, so the full size
// is on disk before a caller asks for it.
void writeBytes(const fs::path& file, std::size_t count) {
    std::ofstream out(file, std::ios::binary);
    out << std::string(count, 'x');
}

// Converts seconds since the clock's epoch to the nearest clock tick. A value such as 100.9 has no
// exact double, and cutting it off instead of rounding could land one tick early.
Clock::time_point at(double seconds) {
    return Clock::time_point(
        std::chrono::round<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// Counts direct entries of any kind, and throws if the folder does not exist.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(RecordingScratch, FoldersAreSeparateAndGoWithTheirObjects) {
    TempDir dir;
    auto parent = dir / "tmp" / "nested";  // made on demand
    // Held by pointer so that it can be destroyed while the second scratch is still alive.
    auto first = std::make_unique<RecordingScratch>(parent);
    RecordingScratch second(parent);
    EXPECT_EQ(first->directory().parent_path(), RecordingScratch::root(parent));
    EXPECT_EQ(RecordingScratch::root(parent), parent / "PracticeRecordings");
    EXPECT_NE(first->directory(), second.directory());
    const std::string name = first->directory().filename().string();
    EXPECT_EQ(name.size(), 36u);
    // Equality with an upper-cased copy means that the name has no lower-case letters; digits and
    // punctuation pass unchanged. The cast to unsigned char is needed because toupper is undefined
    // for negative values.
    EXPECT_EQ(name, [&] {
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    // The path is copied first, because the object that owns it is gone after the reset.
    auto gone = first->directory();
    first.reset();
    EXPECT_FALSE(fs::exists(gone));
    // Both folders share one root, so destroying one scratch must remove its own folder and not
    // the root.
    EXPECT_TRUE(fs::exists(second.directory()));
}

TEST(RecordingScratch, ClipNamesSizesRemovalAndPurge) {
    TempDir dir;
    RecordingScratch scratch(dir.path());
    // The same number is asked for twice with no file made in between, so the difference has to
    // come from the name itself and not from a check of the disk.
    auto a = scratch.nextClip(0);
    auto b = scratch.nextClip(0);
    EXPECT_NE(a, b);
    for (const auto& clip : {a, b}) {
        const auto name = clip.filename().string();
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test.
        EXPECT_EQ(name.rfind("0-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".mov");
        EXPECT_EQ(clip.parent_path(), scratch.directory());
        // A path is handed out without creating the file; that is left to whoever records into it.
        EXPECT_FALSE(fs::exists(clip));
    }
    EXPECT_EQ(scratch.nextClip(3).filename().string().rfind("3-", 0), 0u);
    EXPECT_EQ(scratch.bytesHeld(), 0);
    writeBytes(a, 100);
    writeBytes(b, 23);
    fs::create_directory(scratch.directory() / "sub");  // a folder counts nothing
    writeBytes(scratch.directory() / "sub" / "deep", 1000);
    EXPECT_EQ(scratch.bytesHeld(), 123);
    scratch.remove(a);
    scratch.remove(a);  // already gone: silent
    EXPECT_EQ(scratch.bytesHeld(), 23);

    // The root is removed while a scratch inside it still exists. That scratch must then report
    // zero bytes instead of throwing, and its destructor later meets a folder that is already
    // gone.
    RecordingScratch::purgeEverything(dir.path());
    EXPECT_FALSE(fs::exists(RecordingScratch::root(dir.path())));
    EXPECT_EQ(scratch.bytesHeld(), 0);
    RecordingScratch::purgeEverything(dir.path());  // nothing left: silent
}

TEST(RecordingScratch, CreationFailureIsThrown) {
    TempDir dir;
    // A plain file stands where the parent folder should be, so no folder can be made below it.
    writeBytes(dir / "file", 1);
    EXPECT_THROW(RecordingScratch scratch(dir / "file"), fs::filesystem_error);
}

TEST(SavedRecordings, ListingReadsNamesByTheRules) {
    TempDir dir;
    auto folder = dir / "kept with space";
    fs::create_directories(folder);
    struct Case {
        const char* name;
        bool reads;
        std::int64_t signID, displayOrder;
        double seconds;
    };
    // A name is sign, order and seconds joined by hyphens. Empty pieces are dropped, so
    // "-15-3-102.mov" reads as sign 15, and the ending may be absent or repeated. In
    // "12-3-100.m.movov", taking out the inner ".mov" leaves "12-3-100.mov"; stripping again would
    // accept it, so that must not happen. 1e9 seconds is read, but 99999999999 is refused: a
    // 64-bit clock counting nanoseconds ends near 9.2e9 seconds.
    const Case cases[] = {
        {"12-3-100.mov", true, 12, 3, 100},
        {"13-3-101", true, 13, 3, 101},
        {"14-3-100.5.mov", true, 14, 3, 100.5},
        {"-15-3-102.mov", true, 15, 3, 102},
        {"16-3-103.mov.mov", true, 16, 3, 103},
        {"+17-3-104.mov", true, 17, 3, 104},
        {"18-3-1e2.mov", true, 18, 3, 100},
        {"notes.txt", false, 0, 0, 0},
        {"12-3.mov", false, 0, 0, 0},
        {"12-3-abc.mov", false, 0, 0, 0},
        {"12-3-100.mp4", false, 0, 0, 0},
        {"12-3-4-5.mov", false, 0, 0, 0},
        {"1.5-3-100.mov", false, 0, 0, 0},
        {"99999999999999999999-3-100.mov", false, 0, 0, 0},
        {"12-3-inf.mov", false, 0, 0, 0},
        {"19-3-1e9.mov", true, 19, 3, 1e9},
        {"12-3-99999999999.mov", false, 0, 0, 0},
        {"12-3-1e300.mov", false, 0, 0, 0},
        {"12-3-100.m.movov", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // None of these files exists yet, so the item has to come from the name alone.
        auto item = SavedRecordings::read(folder, c.name);
        ASSERT_EQ(item.has_value(), c.reads) << c.name;
        if (!item)
            continue;
        EXPECT_EQ(item->url, folder / c.name);
        EXPECT_EQ(item->signID, c.signID) << c.name;
        EXPECT_EQ(item->displayOrder, c.displayOrder) << c.name;
        EXPECT_EQ(item->recorded, at(c.seconds)) << c.name;
    }
    // Written out of time order, so the newest-first result below must come from sorting.
    writeBytes(folder / "12-3-100.mov", 10);
    writeBytes(folder / "12-3-300.mov", 20);
    writeBytes(folder / "12-3-200.mov", 30);
    writeBytes(folder / "notes.txt", 1000);
    SavedRecordings store(folder);
    auto all = store.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].recorded, at(300));
    EXPECT_EQ(all[1].recorded, at(200));
    EXPECT_EQ(all[2].recorded, at(100));
    // The sum is 10 + 20 + 30; the 1000 bytes of notes.txt are left out because its name does not
    // read as a recording.
    EXPECT_EQ(store.bytesHeld(), 60);
}

TEST(SavedRecordings, MissingFolderListsNothing) {
    TempDir dir;
    SavedRecordings store(dir / "absent");
    EXPECT_TRUE(store.all().empty());
    EXPECT_EQ(store.bytesHeld(), 0);
    // Removing from a folder that was never made must not throw.
    store.removeAll();
}

TEST(SavedRecordings, KeepMovesTheClipAndNamesItByWholeSeconds) {
    TempDir dir;
    RecordingScratch scratch(dir / "tmp");
    SavedRecordings store(dir / "Recordings");
    auto clip = scratch.nextClip(1);
    writeBytes(clip, 42);
    auto item = store.keep(clip, 12, 3, at(100.9));
    // The seconds are cut off, not rounded: 100.9 gives 100 and not 101.
    EXPECT_EQ(item.url, dir / "Recordings" / "12-3-100.mov");
    // The returned item keeps the exact time, while the one listed later knows just what the file
    // name holds.
    EXPECT_EQ(item.recorded, at(100.9));
    EXPECT_FALSE(fs::exists(clip));
    auto all = store.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].recorded, at(100));
    EXPECT_NE(all[0], item);  // the listing knows only whole seconds
    EXPECT_EQ(store.bytesHeld(), 42);

    // The vector was filled before the removal, so its item can be used again below for a file
    // that is gone.
    store.remove(all[0]);
    EXPECT_TRUE(store.all().empty());
    store.remove(all[0]);  // silent
}

TEST(SavedRecordings, KeepsInTheSameSecondNeverReplaceEachOther) {
    TempDir dir;
    SavedRecordings store(dir / "Recordings");
    std::vector<fs::path> kept;
    for (int i = 0; i < 3; ++i) {
        auto clip = dir / ("clip" + std::to_string(i));
        // Each clip has a different size, so the total of 33 checked below holds only if none of
        // the three was overwritten.
        writeBytes(clip, 10 + i);
        kept.push_back(store.keep(clip, 12, 3, at(100.25)).url);
    }
    // The first keep takes the plain name for its second. The next finds it in use and adds the
    // microseconds, 100.250000, and the third steps on by one microsecond to 100.250001.
    EXPECT_EQ(kept[0].filename(), "12-3-100.mov");
    EXPECT_EQ(kept[1].filename(), "12-3-100.250000.mov");
    EXPECT_EQ(kept[2].filename(), "12-3-100.250001.mov");
    auto all = store.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(store.bytesHeld(), 10 + 11 + 12);
    for (const auto& item : all) {
        EXPECT_EQ(item.signID, 12);
        EXPECT_EQ(item.displayOrder, 3);
    }
    // Another second, or another sentence, gets its own plain name.
    writeBytes(dir / "later", 1);
    EXPECT_EQ(store.keep(dir / "later", 12, 3, at(101)).url.filename(), "12-3-101.mov");
    writeBytes(dir / "other", 1);
    EXPECT_EQ(store.keep(dir / "other", 12, 4, at(100)).url.filename(), "12-4-100.mov");
}

TEST(SavedRecordings, KeepRejectsBadInputAndLeavesTheClip) {
    TempDir dir;
    SavedRecordings store(dir / "Recordings");
    auto clip = dir / "clip.mov";
    writeBytes(clip, 5);
    struct Case {
        std::int64_t signID, displayOrder;
        double seconds;
    };
    // A minus sign would not survive the file name: "-12-3-100.mov" reads back as sign 12.
    // Negative numbers and times before the epoch are therefore refused before the clip is
    // touched.
    for (const auto& c : {Case{-12, 3, 100}, Case{12, -3, 100}, Case{12, 3, -5}}) {
        EXPECT_THROW(store.keep(clip, c.signID, c.displayOrder, at(c.seconds)),
                     std::invalid_argument);
        EXPECT_TRUE(fs::exists(clip));
    }
    EXPECT_THROW(store.keep(dir / "missing.mov", 1, 1, at(1)), fs::filesystem_error);
    writeBytes(dir / "blocker", 1);
    // The parent is a plain file, so the folder cannot be made. The keep has to fail before it
    // moves or deletes the clip, which would otherwise be lost.
    SavedRecordings blocked(dir / "blocker" / "Recordings");
    EXPECT_THROW(blocked.keep(clip, 1, 1, at(1)), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(clip));
}

TEST(SavedRecordings, RemoveAllThenKeepMakesTheFolderAgain) {
    TempDir dir;
    SavedRecordings store(dir / "Recordings");
    writeBytes(dir / "a", 1);
    store.keep(dir / "a", 1, 1, at(1));
    store.removeAll();
    // The folder itself goes, not just its contents, so keep has to create it on each call and
    // cannot rely on an earlier one.
    EXPECT_FALSE(fs::exists(dir / "Recordings"));
    writeBytes(dir / "b", 1);
    store.keep(dir / "b", 1, 1, at(2));
    EXPECT_EQ(store.all().size(), 1u);
}

TEST(SavedRecordings, KeepAcrossFileSystemsCopiesAndRemovesTheClip) {
    TempDir dir;
    const fs::path shm = "/dev/shm";
    struct stat a {
    }, b{};
    // A rename cannot cross file systems, so the copying path runs only if the two places are on
    // different devices. Where /dev/shm is absent or on the same device, the test is skipped.
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // This folder is shared by the whole machine, so the temporary folder's name goes into the
    // file name to keep parallel runs apart. TempDir does not cover the clip; the keep is what
    // removes it.
    auto clip = shm / ("korvala-keep-" + dir.path().filename().string() + ".mov");
    writeBytes(clip, 77);
    SavedRecordings store(dir / "Recordings");
    auto item = store.keep(clip, 5, 6, at(7));
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(fs::file_size(item.url), 77u);
    EXPECT_EQ(entriesIn(dir / "Recordings"), 1u);  // no temporary copy left
}

TEST(SavedRecordings, SharedUsesTheGroupContainer) {
    TempDir dir;
    ::setenv("KORVALA_GROUP_CONTAINER", dir.path().c_str(), 1);
    // The variable set above names the container, so it must be in place before this call. It
    // affects the whole process and is cleared at the end for the tests that follow.
    auto store = SavedRecordings::shared(SavedRecordings::appGroupIdentifier);
    EXPECT_EQ(store.directory(), dir / "Recordings");
    // Asking for the shared store does not create its folder.
    EXPECT_FALSE(fs::exists(dir / "Recordings"));
    // Caught by hand because the error's text is compared, and EXPECT_THROW checks just the type.
    try {
        SavedRecordings::shared("group.example.unknown");
        ADD_FAILURE() << "an unknown group has no container";
    } catch (const SignRecordingError& e) {
        EXPECT_EQ(e,
                  SignRecordingError::failed("the app group group.example.unknown is unavailable "
                                             "\u2014 check Config/Korvala.entitlements"));
    }
    ::unsetenv("KORVALA_GROUP_CONTAINER");
}
