/*
 * Checks a centre that calls observers by name: who is called, in what order, and what happens
 * when observers change the list or throw during a post. An observer is known by the token
 * addObserver returns, and a post calls the matching observers in the order they were added. Most
 * of this runs on local centres; the threaded test uses the shared default one.
 */
#include "korvala/platform/NotificationCenter.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using korvala::platform::NotificationCenter;

TEST(NotificationCenterTests, PostsReachOnlyObserversOfTheNameUntilRemoved) {
    NotificationCenter centre;
    std::vector<std::string> calls;
    auto a = centre.addObserver("SignOfTheDayPlanned", [&] { calls.push_back("a"); });
    centre.addObserver("SignOfTheDayPlanned", [&] { calls.push_back("b"); });
    centre.addObserver("KorvalaConnectionRestored", [&] { calls.push_back("other"); });
    centre.post("SignOfTheDayPlanned");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    centre.removeObserver(a);
    centre.removeObserver(a);      // twice: ignored
    centre.removeObserver(12345);  // unknown: ignored
    calls.clear();
    centre.post("SignOfTheDayPlanned");
    centre.post("Unobserved");
    EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
}

TEST(NotificationCenterTests, ObserversMayChangeTheCentreAndThrowWithoutHarm) {
    NotificationCenter centre;
    std::vector<std::string> calls;
    NotificationCenter::Token second = 0;
    NotificationCenter::Token self = 0;
    // The lambda holds both tokens by reference, since neither is known until its addObserver call
    // returns. Both are set by the time the first post runs it.
    self = centre.addObserver("n", [&] {
        calls.push_back("first");
        centre.removeObserver(self);
        centre.removeObserver(second);  // removed during the post: not called now
        centre.addObserver("n", [&] { calls.push_back("added"); });
    });
    second = centre.addObserver("n", [&] { calls.push_back("second"); });
    centre.addObserver("n", [&] { throw std::runtime_error("observer failed"); });
    centre.addObserver("n", [&] { calls.push_back("last"); });
    centre.post("n");
    // The observer added during this post waits for the next one, and the one that throws does not
    // keep "last" from being called.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
    calls.clear();
    centre.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"last", "added"}));
}

TEST(NotificationCenterTests, PostingFromManyThreadsCallsEveryObserverEveryTime) {
    // The default centre outlives the test, so the observer has a name of its own and is removed
    // before the counter it refers to goes away.
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    std::atomic<int> count{0};
    auto token = centre.addObserver("NotificationCenterTests.threads", [&] { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                centre.post("NotificationCenterTests.threads");
        });
    }
    for (auto& thread : threads)
        thread.join();
    centre.removeObserver(token);
    // 8 threads with 100 posts each.
    EXPECT_EQ(count.load(), 800);
}
