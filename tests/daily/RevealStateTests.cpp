/*
 * Checks how the revealed day is stored, matched and cleared, and when one day gives way to the
 * next. The value and day rules run on a MemoryDefaults store; the sharing, second-process and
 * damaged-file tests build RevealState from a group name and go through a real file. For those,
 * ContainerOverride sets KORVALA_GROUP_CONTAINER to a temporary folder before the first
 * RevealState is built and holds it until the test ends.
 */
#include "korvala/daily/RevealState.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "DailyTestSupport.hpp"
#include "TempDir.hpp"

using korvala::daily::RevealState;
using korvala::platform::FileDefaults;
using korvala::platform::MemoryDefaults;
using korvala::testing::TempDir;
using korvala::testing::utc;

namespace {
// Points the group container at a test folder for one scope.
class ContainerOverride {
  public:
    // The variable belongs to the whole process, so tests that use it must not run side by side in
    // one process.
    explicit ContainerOverride(const std::filesystem::path& folder) {
        ::setenv("KORVALA_GROUP_CONTAINER", folder.c_str(), 1);
    }
    // Unsets the variable instead of restoring an earlier value, so nested overrides would end
    // together with the inner one.
    ~ContainerOverride() { ::unsetenv("KORVALA_GROUP_CONTAINER"); }
};
constexpr const char* group = "group.com.quorrind.korvala";
}  // namespace

TEST(RevealStateTests, RevealMatchesOnlyItsDayAndClearHidesEveryDay) {
    RevealState state(std::make_shared<MemoryDefaults>());
    EXPECT_FALSE(state.isRevealed("2026-03-05"));
    state.reveal("2026-03-05");
    EXPECT_TRUE(state.isRevealed("2026-03-05"));
    EXPECT_FALSE(state.isRevealed("2026-03-06"));
    // The day is compared as plain text without trimming, so a trailing space makes it a different
    // day.
    EXPECT_FALSE(state.isRevealed("2026-03-05 "));
    state.reveal("2026-03-06");  // one value only: the newer day replaces the older
    EXPECT_FALSE(state.isRevealed("2026-03-05"));
    EXPECT_TRUE(state.isRevealed("2026-03-06"));
    state.clear();
    EXPECT_FALSE(state.isRevealed("2026-03-06"));
    // Clearing removes the key itself; an empty string left behind would not equal nullopt.
    EXPECT_EQ(state.defaults()->value(std::string(RevealState::key)), std::nullopt);
}

TEST(RevealStateTests, DayFollowsTheSixOClockRule) {
    // NZDT is 13 hours ahead of UTC: 16:00 becomes 05:00 on the 6th, which is before six and still
    // counts as the 5th.
    EXPECT_EQ(RevealState::day(utc(2026, 3, 5, 16)), "2026-03-05");  // 05:00 NZDT on 6 March
    EXPECT_EQ(RevealState::day(utc(2026, 3, 5, 17)), "2026-03-06");  // 06:00
    RevealState state(std::make_shared<MemoryDefaults>());
    // A reveal in the evening must survive midnight and end at six, so the same state is asked on
    // both sides of 06:00.
    state.reveal(RevealState::day(utc(2026, 3, 5, 8)));  // 21:00 on 5 March
    EXPECT_TRUE(state.isRevealed(RevealState::day(utc(2026, 3, 5, 16))));
    EXPECT_FALSE(state.isRevealed(RevealState::day(utc(2026, 3, 5, 17))));
}

TEST(RevealStateTests, WithoutAStoreEveryDayIsHiddenAndWritesAreDropped) {
    TempDir dir;
    ContainerOverride container(dir.path());
    // Two ways to end up without a store: a null pointer and a group name that yields none.
    for (RevealState state : {RevealState(std::shared_ptr<korvala::platform::Defaults>{}),
                              RevealState("group.com.example.unknown")}) {
        EXPECT_EQ(state.defaults(), nullptr);
        state.reveal("2026-03-05");
        EXPECT_FALSE(state.isRevealed("2026-03-05"));
        state.clear();
    }
    // Shows that the dropped writes did not leave a file in the container folder either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RevealStateTests, TwoStoresOnOneFileShareTheValue) {
    TempDir dir;
    ContainerOverride container(dir.path());
    RevealState widget(group);
    RevealState app(group);
    ASSERT_NE(widget.defaults(), nullptr);
    widget.reveal("2026-03-05");
    // Both states were built before the write, so a copy of the value taken at construction would
    // fail here.
    EXPECT_TRUE(app.isRevealed("2026-03-05"));
    // Pins the file name and the key, which both sides must agree on to find the value.
    EXPECT_EQ(FileDefaults(dir / "defaults.json").string("quiz.revealedDay"), "2026-03-05");
    app.clear();
    EXPECT_FALSE(widget.isRevealed("2026-03-05"));
}

TEST(RevealStateTests, ARevealWrittenByAnotherProcessIsRead) {
    TempDir dir;
    ContainerOverride container(dir.path());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which runs no destructors, so the folder and the variable of
    // the parent's test are not torn down twice.
    if (pid == 0) {
        RevealState(group).reveal("2026-03-05");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only after a normal exit, hence the order of the two checks.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(RevealState(group).isRevealed("2026-03-05"));
}

TEST(RevealStateTests, ADamagedDefaultsFileReadsAsHiddenAndIsRepairedByTheNextReveal) {
    TempDir dir;
    ContainerOverride container(dir.path());
    {
        // The inner block closes the stream, so the bytes have reached the file before RevealState
        // reads it.
        std::ofstream out(dir / "defaults.json");
        // The day is legible in the text, but without the closing brace the JSON is malformed and
        // must count as holding no value.
        out << "{\"quiz.revealedDay\": \"2026-03-05\"";  // cut short
    }
    RevealState state(group);
    EXPECT_FALSE(state.isRevealed("2026-03-05"));
    state.reveal("2026-03-06");
    EXPECT_TRUE(state.isRevealed("2026-03-06"));
}
