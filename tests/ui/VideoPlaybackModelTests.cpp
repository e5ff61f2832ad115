// What a sign's video area shows, and the playback configuration every load gets.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "korvala/ui/video/LoopingPlayback.hpp"
#include "korvala/ui/video/VideoPlaybackModel.hpp"

using namespace korvala;
using Model = ui::VideoPlaybackModel;

namespace {

// Answers the model's check of a URL from tables the test fills: it waits for the URL's gate, then
// throws its failure, and a URL in neither table passes at once. The mutex guards just the count.
// The maps are read without it, so a test may change them only while no check is running.
class FakeLoader final : public media::SignMediaLoading {
  public:
    std::map<std::string, std::exception_ptr> failures;
    std::map<std::string, std::shared_future<void>> gates;  ///< the check waits for these
    void prepare(const std::string& url) const override {
        {
            std::lock_guard lock(mutex_);
            // Counted before the gate, so a check that still hangs is included, and the lock is
            // released before the wait.
            ++calls_;
        }
        if (auto gate = gates.find(url); gate != gates.end())
            gate->second.wait();
        if (auto failure = failures.find(url); failure != failures.end())
            std::rethrow_exception(failure->second);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    mutable int calls_ = 0;
};

struct ModelTest : ::testing::Test {
    ui::ManualExecutor main;
    // With zero threads a check runs inside the call that starts it, and its result then waits on
    // `main` for runPending.
    ui::Worker inline_{0};
    std::shared_ptr<FakeLoader> loader = std::make_shared<FakeLoader>();
};

TEST_F(ModelTest, ClipsDecideWhatLoadsAndWhetherThereAreOtherSigners) {
    Model none({}, loader, main, inline_);
    none.load();
    main.runPending();
    EXPECT_EQ(none.state(), Model::State{Model::NoVideo{}});
    EXPECT_FALSE(none.hasAlternativeSigners());

    Model one({"a.mp4"}, loader, main, inline_);
    EXPECT_FALSE(one.hasAlternativeSigners());
    one.select(1);
    one.select(-1);
    one.select(0);
    EXPECT_EQ(loader->calls(), 0) << "no index out of range, and not the current one";
    one.load();
    EXPECT_EQ(one.state(), Model::State{Model::Loading{}});
    main.runPending();
    EXPECT_EQ(one.state(), Model::State{Model::Ready{"a.mp4"}});

    Model two({"a.mp4", "b.mp4"}, loader, main, inline_);
    EXPECT_TRUE(two.hasAlternativeSigners());
    // No load() here: choosing another clip starts its load by itself.
    two.select(1);
    main.runPending();
    EXPECT_EQ(two.selection(), 1);
    EXPECT_EQ(two.state(), Model::State{Model::Ready{"b.mp4"}});
}

TEST_F(ModelTest, FailuresStayInTheStateAndTryAgainLoadsAfresh) {
    loader->failures["a.mp4"] =
        std::make_exception_ptr(media::SignMediaError::unplayable("The clip could not be read."));
    // Not a SignMediaError, to show that other exceptions also end in the Failed state, with their
    // what() as the text.
    loader->failures["b.mp4"] = std::make_exception_ptr(std::runtime_error("Disk on fire."));
    Model model({"a.mp4", "b.mp4"}, loader, main, inline_);
    model.load();
    main.runPending();
    EXPECT_EQ(model.state(), Model::State{Model::Failed{media::SignMediaError::unplayable(
                                 "The clip could not be read.")}});
    model.select(1);
    main.runPending();
    ASSERT_TRUE(std::holds_alternative<Model::Failed>(model.state()));
    EXPECT_EQ(std::get<Model::Failed>(model.state()).error.text(), "Disk on fire.");

    loader->failures.clear();
    // Tries the current selection, so it is b.mp4 that becomes ready and not the first clip.
    model.retry();
    EXPECT_EQ(model.state(), Model::State{Model::Loading{}});
    main.runPending();
    EXPECT_EQ(model.state(), Model::State{Model::Ready{"b.mp4"}});
}

TEST_F(ModelTest, ALoadThatWasSupersededNeverWritesItsResult) {
    // Two threads, because the first check blocks one of them. With a single thread signer 2's
    // check would never start and the loop below would not end.
    ui::Worker pool(2);
    std::promise<void> slow;
    loader->gates["signer1.mp4"] = slow.get_future().share();
    Model model({"signer1.mp4", "signer2.mp4"}, loader, main, pool);
    model.load();     // signer 1: its check hangs
    model.select(1);  // signer 2 answers at once
    while (model.state() != Model::State{Model::Ready{"signer2.mp4"}}) {
        std::this_thread::yield();
        main.runPending();
    }
    slow.set_value();  // signer 1's answer now comes last
    // Waits until the late check has returned, so that the next runPending would apply its result
    // if the model still accepted it.
    pool.waitForDone();
    main.runPending();
    EXPECT_EQ(model.selection(), 1);
    EXPECT_EQ(model.state(), Model::State{Model::Ready{"signer2.mp4"}});
}

TEST(LoopingPlayback, EveryClipLoopsAndAutoplayFollowsTheWish) {
    struct Case {
        bool reduceMotion, videoAutoplay;
        ui::LoopingPlayback expected;
    };
    // The first expected flag equals videoAutoplay in each row and the second is true throughout;
    // reduceMotion changes neither.
    for (const Case& c : {Case{false, false, {false, true}}, Case{false, true, {true, true}},
                          Case{true, true, {true, true}}, Case{true, false, {false, true}}}) {
        EXPECT_EQ(ui::LoopingPlayback::configuration(c.reduceMotion, c.videoAutoplay), c.expected)
            << c.reduceMotion << c.videoAutoplay;
    }
}

}  // namespace
