// Recording a render from frames keyed elsewhere: what is stored and when, what an ended
// recording lets go of, giving a recording up, and recordings bounded by the store's writers
// and ended with it.
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeyedVideoStoreFixture.hpp"
#include "LogRecorder.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/keying/VideoDecoder.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;

// A render recorded from frames keyed elsewhere is stored like an export, and holds the store's
// claim on the file while it runs, so no export keys the same clip beside it; a recording
// given up, or fed out of order, stores nothing and leaves nothing behind.
TEST(KeyedVideoStore, RecordsARenderFromFramesKeyedElsewhere) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    KeyedVideoStore& store = *f.store;
    const auto& loop = f.loop;
    const auto& dir = f.dir;
    auto preparationOf = [&](const std::string& url) { return f.preparationOf(url); };
    std::vector<korvala::platform::Image> frames;
    CompositionReader(loop->asset, loop->videoComposition)
        .renderImages(loop->loopRange, [&](double, korvala::platform::Image frame) {
            frames.push_back(std::move(frame));
            return true;
        });
    ASSERT_EQ(frames.size(), 25u);

    struct Case {
        const char* name;
        int fed;          // frames handed over, in order
        bool outOfOrder;  // then one frame out of order
        bool finished;    // then finish (else abandon)
        bool stored;
    };
    for (const Case& c :
         {Case{"whole", 25, false, true, true}, Case{"given up", 10, false, false, false},
          Case{"out of order", 10, true, true, false},
          // Ended before the first frame: the encoder is never made.
          Case{"given up at once", 0, false, false, false},
          Case{"finished with no frame", 0, false, true, false}}) {
        const auto preparation = preparationOf(std::string("file:///") + c.name + ".mp4");
        std::promise<bool> done;
        auto recording = store.record(preparation, [&](bool stored) { done.set_value(stored); });
        ASSERT_TRUE(recording) << c.name;
        EXPECT_FALSE(store.exportRendering(preparation)) << c.name << ": the claim is held";
        EXPECT_FALSE(store.record(preparation, nullptr)) << c.name;
        for (int i = 0; i < c.fed; ++i)
            ASSERT_TRUE(recording->take(i, frames[static_cast<std::size_t>(i)])) << c.name;
        if (c.outOfOrder) {
            EXPECT_FALSE(recording->take(c.fed + 1, frames.back())) << c.name;
        }
        if (c.finished)
            recording->finish();
        else
            recording->abandon();
        EXPECT_EQ(done.get_future().get(), c.stored) << c.name;
        // The taker learns where the render went, to play on from it.
        const auto stored = recording->stored();
        recording.reset();
        const auto entry = store.entry(preparation.url);
        EXPECT_EQ(static_cast<bool>(entry), c.stored) << c.name;
        EXPECT_EQ(stored, entry ? std::optional(entry->video) : std::nullopt) << c.name;
        EXPECT_TRUE(store.inFlight().empty()) << c.name;
        if (entry) {
            VideoDecoder decoder(entry->video, korvala::media::ClipContainers::keyedRenders);
            EXPECT_EQ(decoder.info().width, 64) << c.name;  // the clip's own size
            int decoded = 0;
            while (decoder.next())
                ++decoded;
            EXPECT_EQ(decoded, 25) << c.name;
        }
    }
    int files = 0;
    for (const auto& item : fs::directory_iterator(dir / "KeyedVideos"))
        files += item.path().extension() == ".webm";
    EXPECT_EQ(files, 1) << "only the whole recording is stored, no temporary is left";
}

// A taker keeps its recording's handle for as long as it plays the loop: once the writer ends,
// stored or given up, its encoders, the clip's keying and what the completion captured are gone
// all the same, and a second recording of the same clip is refused while the first one runs.
TEST(KeyedVideoStore, AnEndedRecordingHoldsNoEncoderNorKeying) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    std::vector<korvala::platform::Image> frames;
    CompositionReader(f.loop->asset, f.loop->videoComposition)
        .renderImages(f.loop->loopRange, [&](double, korvala::platform::Image frame) {
            frames.push_back(std::move(frame));
            return true;
        });
    ASSERT_EQ(frames.size(), 25u);
    const long compositionHolds = f.loop->videoComposition.use_count();
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "stored" : "given up");
        const auto preparation = f.preparationOf(whole ? "file:///whole.mp4" : "file:///part.mp4");
        auto captured = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = captured;
        std::promise<bool> done;
        auto recording = f.store->record(
            preparation, [&done, captured](bool stored) { done.set_value(stored); });
        captured.reset();
        ASSERT_TRUE(recording);
        ASSERT_TRUE(recording->take(0, frames[0]));
        EXPECT_FALSE(f.store->record(preparation, nullptr)) << "one recording a clip";
        const std::size_t fed = whole ? frames.size() : 10;
        for (std::size_t i = 1; i < fed; ++i)
            ASSERT_TRUE(recording->take(static_cast<std::int64_t>(i), frames[i]));
        EXPECT_GE(KeyedVideoWriter::openEncoders(), 1) << "encoding while frames come";
        if (whole)
            recording->finish();
        else
            recording->abandon();
        EXPECT_EQ(done.get_future().get(), whole);
        f.store->stopRecording();  // the writer has returned
        EXPECT_EQ(KeyedVideoWriter::openEncoders(), 0);
        EXPECT_TRUE(watch.expired()) << "the completion is let go with its writer";
        EXPECT_EQ(f.loop->videoComposition.use_count(), compositionHolds + 1)
            << "only the test's preparation keeps the keying";
        f.store = std::make_unique<KeyedVideoStore>(KeyedVideoStore::Options{
            f.dir / "KeyedVideos", &f.parameters, [] { return false; }, plainServices()});
    }
}

// The completion may hold the last hold of its own recording (a player torn down from it): the
// recording goes, but the completion runs to its end with everything it captured.
TEST(KeyedVideoStore, ACompletionThatDropsItsRecordingRunsToItsEnd) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    struct Holder {
        std::shared_ptr<LoopRecording> recording;
    };
    auto holder = std::make_shared<Holder>();
    std::promise<void> go;
    std::promise<std::string> said;
    const std::string text(200, 'k');  // long enough to live on the heap
    holder->recording =
        f.store->record(f.preparationOf("file:///held.mp4"),
                        [holder, wait = go.get_future().share(), text, &said](bool stored) {
                            wait.wait();
                            EXPECT_FALSE(stored);
                            holder->recording.reset();  // the last hold, on the writer
                            said.set_value(text);
                        });
    ASSERT_TRUE(holder->recording);
    holder->recording->abandon();
    holder.reset();
    go.set_value();
    EXPECT_EQ(said.get_future().get(), text);
    f.store.reset();
}

// A clip whose recording was given up (its loop unloaded mid-pass) records again at once when
// it is loaded again, while the writer of the given-up one may still be winding down; a
// recording beside one still open is refused all the same.
TEST(KeyedVideoStore, AGivenUpRecordingLetsTheClipRecordAgain) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    const auto preparation = f.preparationOf("file:///again.mp4");
    for (int round = 0; round < 5; ++round) {
        std::vector<std::future<bool>> ends;
        std::vector<std::shared_ptr<std::promise<bool>>> dones;
        auto recordOnce = [&] {
            auto done = std::make_shared<std::promise<bool>>();
            auto recording =
                f.store->record(preparation, [done](bool stored) { done->set_value(stored); });
            if (recording) {
                ends.push_back(done->get_future());
                dones.push_back(done);
            }
            return recording;
        };
        auto first = recordOnce();
        ASSERT_TRUE(first) << round;
        first->abandon();
        auto second = recordOnce();
        ASSERT_TRUE(second) << round << ": refused while the given-up writer winds down";
        EXPECT_FALSE(f.store->record(preparation, nullptr)) << round << ": one open a clip";
        EXPECT_FALSE(f.store->exportRendering(preparation)) << round;
        second->abandon();
        for (auto& end : ends)
            EXPECT_FALSE(end.get()) << round;
        EXPECT_TRUE(f.store->inFlight().empty()) << round;
    }
}

// A store that goes while recordings are open gives them up and waits for their writers, and a
// recording's taker may let go of it after that; recordings beyond the store's writers are
// refused (the store renders those clips itself) until a writer is free again.
TEST(KeyedVideoStore, RecordingsEndWithTheirStoreAndAreBoundedByItsWriters) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    std::vector<std::shared_ptr<LoopRecording>> open;
    std::vector<std::future<bool>> ends;
    std::vector<std::promise<bool>> dones(5);
    for (int i = 0;; ++i) {
        auto recording =
            f.store->record(f.preparationOf("file:///clip" + std::to_string(i) + ".mp4"),
                            [&dones, i](bool stored) { dones[i].set_value(stored); });
        if (!recording)
            break;
        ends.push_back(dones[i].get_future());
        open.push_back(std::move(recording));
    }
    ASSERT_EQ(open.size(), 4u) << "one recording for each writer";
    EXPECT_TRUE(f.store->inFlight().count(f.store->fileURL("file:///clip4.mp4", "webm").string()) ==
                0)
        << "a refused recording keeps no claim";
    open.front()->abandon();
    EXPECT_FALSE(ends.front().get());
    std::promise<bool> fifth;
    auto again = f.store->record(f.preparationOf("file:///clip4.mp4"),
                                 [&fifth](bool stored) { fifth.set_value(stored); });
    ASSERT_TRUE(again) << "a free writer records again";
    open.push_back(std::move(again));
    ends.push_back(fifth.get_future());

    f.store.reset();
    for (std::size_t i = 1; i < ends.size(); ++i)
        EXPECT_FALSE(ends[i].get()) << i;
    open.clear();  // the takers let go after their store has gone
}

// A recording given up, before its first frame or after some, stores nothing and says nothing:
// that is the learner leaving the page, not a failure.
TEST(KeyedVideoStore, AGivenUpRecordingStaysQuiet) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    korvala::testing::LogRecorder log;
    std::vector<korvala::platform::Image> frames;
    CompositionReader(f.loop->asset, f.loop->videoComposition)
        .renderImages(f.loop->loopRange, [&](double, korvala::platform::Image frame) {
            frames.push_back(std::move(frame));
            return frames.size() < 5;
        });
    for (const std::size_t fed : {std::size_t{0}, frames.size()}) {
        std::promise<bool> done;
        auto recording = f.store->record(f.preparationOf("file:///left.mp4"),
                                         [&](bool stored) { done.set_value(stored); });
        ASSERT_TRUE(recording);
        for (std::size_t i = 0; i < fed; ++i)
            ASSERT_TRUE(recording->take(static_cast<std::int64_t>(i), frames[i]));
        recording->abandon();
        EXPECT_FALSE(done.get_future().get()) << fed;
    }
    EXPECT_TRUE(log.in("korvala.keying").empty());
}
