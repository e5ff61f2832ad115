// The pools the keying stages take their big buffers from: a buffer goes out again only once no
// picture refers to it, and letting go of a pool never pulls a buffer out from under a picture.
#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvala/keying/KeyingImage.hpp"

using namespace korvala::keying;

namespace {

const cv::Size kSize(16, 8);
constexpr std::size_t kBytes = 16 * 8 * 4 * sizeof(float);

}  // namespace

TEST(BufferPool, HandsABufferOutAgainOnlyWhenNoPictureRefersToIt) {
    BufferPool pool(2);
    cv::Mat first = pool.take(kSize, CV_32FC4);
    const uchar* buffer = first.data;
    cv::Mat copy = first;  // a second holder of the same buffer
    first.release();
    cv::Mat second = pool.take(kSize, CV_32FC4);
    EXPECT_NE(second.data, buffer) << "handed out while a copy still held it";
    EXPECT_EQ(pool.heldBytes(), 2 * kBytes);

    // Past the pool's two, a picture of its own, not counted.
    cv::Mat third = pool.take(kSize, CV_32FC4);
    EXPECT_EQ(pool.heldBytes(), 2 * kBytes);

    copy.release();
    third.release();
    EXPECT_EQ(pool.take(kSize, CV_32FC4).data, buffer) << "the freed buffer is the one reused";

    // Another size: the idle buffer makes room for one that fits.
    second.release();
    cv::Mat other = pool.take(cv::Size(4, 4), CV_32FC1);
    EXPECT_EQ(other.size(), cv::Size(4, 4));
    EXPECT_EQ(pool.heldBytes(), kBytes + 4 * 4 * sizeof(float));
}

// A buffer held from frame to frame: written over only when its holder is the last, and never
// under a picture that still shares it.
TEST(BufferPool, AHeldBufferIsWrittenOverOnlyWhenNothingElseRefersToIt) {
    BufferPool pool(3);
    cv::Mat held;
    writableBuffer(pool, held, kSize, CV_32FC4).setTo(1.0f);
    const uchar* buffer = held.data;
    EXPECT_EQ(writableBuffer(pool, held, kSize, CV_32FC4).data, buffer) << "sole holder";

    const cv::Mat shown = held;  // a frame on screen shares it
    writableBuffer(pool, held, kSize, CV_32FC4).setTo(2.0f);
    EXPECT_NE(held.data, buffer);
    EXPECT_EQ(cv::norm(shown, cv::Mat(kSize, CV_32FC4, cv::Scalar::all(1)), cv::NORM_INF), 0.0)
        << "the shared frame was written over";

    writableBuffer(pool, held, cv::Size(4, 4), CV_32FC1);
    EXPECT_EQ(held.size(), cv::Size(4, 4));
    EXPECT_EQ(held.type(), CV_32FC1);
}

TEST(BufferPool, LettingGoLeavesHeldPicturesIntact) {
    struct Case {
        const char* name;
        bool destroyPool;  // else release() it
    };
    for (const Case& c : {Case{"released", false}, Case{"destroyed", true}}) {
        auto pool = std::make_unique<BufferPool>();
        cv::Mat held = pool->take(kSize, CV_32FC4);
        held.setTo(cv::Scalar(0.25, 0.5, 0.75, 1));
        pool->take(kSize, CV_32FC4);  // comes back idle at once
        if (c.destroyPool) {
            pool.reset();
        } else {
            pool->release();
            EXPECT_EQ(pool->heldBytes(), 0u) << c.name;
        }
        // The picture keeps its buffer, and later writes go to it alone.
        EXPECT_EQ(held.at<cv::Vec4f>(7, 15), cv::Vec4f(0.25f, 0.5f, 0.75f, 1.0f)) << c.name;
        held.setTo(cv::Scalar(1, 1, 1, 1));
        if (pool) {
            const cv::Mat fresh = pool->take(kSize, CV_32FC4);
            EXPECT_NE(fresh.data, held.data) << c.name;
            held.release();  // freed, not kept: it left the pool with the release
            EXPECT_EQ(pool->heldBytes(), kBytes) << c.name;
        }
    }
}

TEST(BufferPool, PicturesComeBackFromManyThreads) {
    BufferPool pool(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&pool, t] {
            for (int i = 0; i < 200; ++i) {
                cv::Mat m = pool.take(cv::Size(8 + t, 8), CV_32FC1);
                m.setTo(cv::Scalar(t));
                EXPECT_EQ(m.at<float>(7, 7), static_cast<float>(t));
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_LE(pool.heldBytes(), 4 * 11 * 8 * sizeof(float));
    pool.release();
    EXPECT_EQ(pool.heldBytes(), 0u);
}

// A buffer the pool keeps idle while others of its size go out and come back, frame after
// frame, is one more than is ever needed at once (a second track's once a loop's seam has
// passed): it is let go, not kept for as long as the pool lives. Both pools.
TEST(BufferPool, AnIdleBufferPassedOverFrameAfterFrameIsLetGo) {
    BufferPool buffers(8);
    ImagePool images(8);
    {
        // Three at once, for a few frames.
        const cv::Mat a = buffers.take(kSize, CV_32FC4), b = buffers.take(kSize, CV_32FC4),
                      c = buffers.take(kSize, CV_32FC4);
        const auto d = images.take(16, 8), e = images.take(16, 8), f = images.take(16, 8);
    }
    EXPECT_EQ(buffers.heldBytes(), 3 * kBytes);
    EXPECT_EQ(images.heldBytes(), 3u * 16 * 8 * 4);
    // Then one at a time.
    for (int frame = 0; frame < 20; ++frame) {
        buffers.take(kSize, CV_32FC4).setTo(1.0f);
        images.take(16, 8);
    }
    EXPECT_EQ(buffers.heldBytes(), kBytes);
    EXPECT_EQ(images.heldBytes(), 16u * 8 * 4);
}

// The 8-bit frames' pool, through the same cases: reuse only once nothing holds a frame, room
// made for another size, and a held frame outliving a release and the pool itself.
TEST(ImagePool, HandsFramesOutAgainOnlyOnceTheirLastHolderLetsGo) {
    auto pool = std::make_unique<ImagePool>(2);
    korvala::platform::Image first = pool->take(16, 8);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.stride, 64);
    const std::uint8_t* bytes = first.row(0);
    korvala::platform::Image shown = first;  // a second holder of the same bytes
    first = {};
    korvala::platform::Image second = pool->take(16, 8);
    EXPECT_NE(second.row(0), bytes) << "handed out while a copy still held it";
    korvala::platform::Image third = pool->take(16, 8);  // past the two: one of its own
    EXPECT_EQ(pool->heldBytes(), 2u * 16 * 8 * 4);
    shown = {};
    third = {};
    EXPECT_EQ(pool->take(16, 8).row(0), bytes) << "the freed frame is the one reused";

    second = {};
    EXPECT_EQ(pool->take(4, 4).width, 4) << "an idle frame of another size makes room";
    EXPECT_EQ(pool->heldBytes(), 16u * 8 * 4 + 4 * 4 * 4);

    korvala::platform::Image held = pool->take(16, 8);
    std::fill(held.row(0), held.row(0) + 16 * 8 * 4, std::uint8_t{7});
    pool->release();
    EXPECT_EQ(pool->heldBytes(), 0u);
    EXPECT_NE(pool->take(16, 8).row(7), held.row(7));
    pool.reset();
    EXPECT_EQ(held.row(7)[63], 7) << "a held frame keeps its bytes after the pool goes";
}
