// Telling a repeated failure once: a run of one cause is told once, a cause comes back after
// the failures stop (or, with room for one, after another came between), and what is kept stays
// within its bound however many causes come.
#include "korvala/platform/LogOnce.hpp"

#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvala::platform {
namespace {

using When = LogOnce::WhenFull;

TEST(LogOnce, TellsEachCauseOnceWhileItRepeats) {
    struct Case {
        const char* name;
        std::size_t remembered;
        When whenFull;
        std::vector<std::string> steps;  // a cause, or "-" for the failures having stopped
        std::string told;                // the causes told, in order
    };
    const Case cases[] = {
        {"the last cause only", 1, When::forgetOldest, {"a", "a", "b", "b", "a"}, "aba"},
        {"the last cause, then a success", 1, When::forgetOldest, {"a", "a", "-", "a", "a"}, "aa"},
        {"the last two causes", 2, When::forgetOldest, {"a", "b", "a", "c", "b", "a"}, "abca"},
        {"a few kinds, then quiet",
         3,
         When::tellNoMore,
         {"a", "b", "a", "c", "d", "b", "e"},
         "abc"},
        {"quiet until the failures stop",
         2,
         When::tellNoMore,
         {"a", "b", "c", "-", "c", "a"},
         "abca"},
        {"no room counts as room for one", 0, When::forgetOldest, {"a", "a", "b"}, "ab"},
    };
    for (const auto& c : cases) {
        LogOnce once(c.remembered, c.whenFull);
        std::string told;
        for (const auto& step : c.steps) {
            if (step == "-")
                once.forget();
            else if (once.first(step))
                told += step;
        }
        EXPECT_EQ(told, c.told) << c.name;
    }
}

// Causes that are each new (a message naming a file) are told a bounded number of times and
// not kept beyond the bound; one cause met on many threads at once is told once.
TEST(LogOnce, StaysWithinItsBoundAndTellsACauseMetOnManyThreadsOnce) {
    korvala::testing::LogRecorder log;
    LogOnce kinds(16, When::tellNoMore, "korvala.test", "renders not stored");
    int told = 0;
    const auto meet = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            told += kinds.first("cannot write /tmp/render-" + std::to_string(i) + ".webm") ? 1 : 0;
    };
    meet(0, 100000);
    EXPECT_EQ(told, 16);
    // Going quiet is said once, so that a log without later causes is not read as no failures.
    const auto quiet = log.in("korvala.test");
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].level, platform::log::Level::warning);
    EXPECT_EQ(quiet[0].message,
              "16 causes of renders not stored have been logged; further causes are not logged "
              "until these failures stop");
    kinds.forget();
    meet(0, 40);
    EXPECT_EQ(told, 32);
    EXPECT_EQ(log.in("korvala.test").size(), 2u) << "the quiet after the next run was not said";

    LogOnce shared;
    std::atomic<int> firsts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                firsts += shared.first("disk full") ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(firsts, 1);
}

}  // namespace
}  // namespace korvala::platform
