// Telling a repeated failure once: a run of one cause is told once, a cause comes back after
// the failures stop (or, with room for one, after another came between), and what is kept stays
// within its bound however many causes come.
#include "korvala/platform/LogOnce.hpp"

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
    LogOnce kinds(16, When::tellNoMore);
    int told = 0;
    for (int i = 0; i < 100000; ++i)
        told += kinds.first("cannot write /tmp/render-" + std::to_string(i) + ".webm") ? 1 : 0;
    EXPECT_EQ(told, 16);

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
