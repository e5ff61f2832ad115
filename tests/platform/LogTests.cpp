// The core's logging sink: what a program installs gets every message, from any thread, and
// without one only warnings reach standard error.
#include "korvala/platform/Log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogRecorder.hpp"

namespace korvala::platform::log {
namespace {

using testing::LogRecorder;

// The two categories are read back separately: three lines under korvala.sync keep the order they
// were logged in, and the video warning is counted apart from them.
TEST(Log, AnInstalledSinkGetsEveryLevelWithItsCategory) {
    LogRecorder recorder;
    debug("korvala.sync", "a pass began");
    info("korvala.sync", "nothing to import");
    warning("korvala.sync", "a sync pass failed: disk full");
    warning("korvala.video", "the clip could not be read");
    const auto sync = recorder.in("korvala.sync");
    ASSERT_EQ(sync.size(), 3u);
    EXPECT_EQ(sync[0].level, Level::debug);
    EXPECT_EQ(sync[1].level, Level::info);
    EXPECT_EQ(sync[2].level, Level::warning);
    EXPECT_EQ(sync[2].message, "a sync pass failed: disk full");
    ASSERT_EQ(recorder.in("korvala.video").size(), 1u);
}

TEST(Log, WithoutASinkOnlyWarningsGoToStandardErrorOneLineEach) {
    // An empty Sink takes out whatever is installed, and install hands back what was there. It is
    // put back before the check, so later tests log as they did before.
    const Sink before = install({});
    ::testing::internal::CaptureStderr();
    debug("korvala.store", "opened");
    info("korvala.store", "checkpointed");
    warning("korvala.store", "the store could not be opened: disk I/O error");
    const std::string written = ::testing::internal::GetCapturedStderr();
    install(before);
    EXPECT_EQ(written, "korvala.store: the store could not be opened: disk I/O error\n");
}

TEST(Log, ASinkPutBackAndASinkThatThrowsChangeNothingForTheCaller) {
    LogRecorder outer;
    {
        // While the inner recorder lives it takes the outer one's place, and its end puts the
        // outer one back. That is why the outer one never holds the line "inner".
        LogRecorder inner;
        warning("korvala.keying", "inner");
        EXPECT_EQ(inner.in("korvala.keying").size(), 1u);
    }
    // This sink stands in for the outer recorder, so "lost" reaches no recorder at all. Only the
    // line logged after the restore is counted, which makes the expected size 1.
    const Sink before = install([](Level, std::string_view, std::string_view) {
        throw std::runtime_error("the sink failed");
    });
    EXPECT_NO_THROW(warning("korvala.keying", "lost"));
    install(before);
    warning("korvala.keying", "outer");
    const auto lines = outer.in("korvala.keying");
    ASSERT_EQ(lines.size(), 1u) << "the recorder put back is the one that hears";
    EXPECT_EQ(lines[0].message, "outer");
}

TEST(Log, MessagesFromManyThreadsAreEachDeliveredWhole) {
    LogRecorder recorder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                warning("korvala.media",
                        "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    // Joined before reading, so all 8 * 200 = 1600 lines have been handed over by the time they
    // are counted.
    for (auto& thread : threads)
        thread.join();
    const auto lines = recorder.in("korvala.media");
    ASSERT_EQ(lines.size(), 8u * 200u);
    // rfind with position 0 can match only at the very start, so this is a prefix test: a message
    // that lost its beginning fails it.
    for (const auto& line : lines)
        EXPECT_EQ(line.message.rfind("thread ", 0), 0u) << line.message;
}

}  // namespace
}  // namespace korvala::platform::log
