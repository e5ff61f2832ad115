#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

/// How many buffers of its size a pool hands out while an idle one waits before that one is
/// let go: a buffer passed over that often is one more than its size is ever needed at once
/// (the second track's once a seam has passed, a frame size no longer keyed), and would
/// otherwise be kept for as long as the pool lives.
std::size_t passesKept(std::size_t kept) {
    return std::max<std::size_t>(8, kept);
}

/// The idle entry of `idle` to hand out for `bytes`: the one given back last, whose pages are
/// the likeliest still in the cache, so that a surplus one is passed over and let go. Every
/// other idle entry of that size is counted as passed over, and those passed over `limit`
/// times are moved to `surplus`. Returns the entry handed out, or nothing.
template <typename Entry, typename SizeOf>
std::optional<Entry> pickIdle(std::vector<Entry>& idle, std::size_t bytes, std::size_t limit,
                              std::vector<Entry>& surplus, SizeOf sizeOf) {
    std::optional<Entry> picked;
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (sizeOf(*it) == bytes) {
            picked = std::move(*it);
            idle.erase(std::next(it).base());
            break;
        }
    }
    if (!picked)
        return picked;
    for (auto it = idle.begin(); it != idle.end();) {
        if (sizeOf(*it) == bytes && ++it->passedOver >= limit) {
            surplus.push_back(std::move(*it));
            it = idle.erase(it);
        } else {
            ++it;
        }
    }
    return picked;
}

}  // namespace

/// The pool's buffers and their bookkeeping, shared with every picture made from them: OpenCV
/// hands a buffer back here (`deallocate`) when the last picture over it goes, so the pool
/// knows which of its buffers are free without looking into OpenCV's reference counts. The
/// state lives as long as the pool or any of its pictures.
class BufferPool::State final : public cv::MatAllocator,
                                public std::enable_shared_from_this<BufferPool::State> {
  public:
    explicit State(std::size_t kept) : kept_(kept) {}
    ~State() override {
        for (const Block& block : idle_)
            cv::fastFree(block.data);
    }

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        if (data != nullptr)
            return standard()->allocate(dims, sizes, type, data, step, flags, usage);
        // Steps as OpenCV's own allocator lays them out: rows packed, no padding.
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step != nullptr)
                step[i] = total;
            total *= static_cast<std::size_t>(sizes[i]);
        }
        void* buffer = nullptr;
        std::uint64_t generation = 0;
        std::vector<Block> surplus;
        {
            std::lock_guard lock(mutex_);
            if (auto found = pickIdle(idle_, total, passesKept(kept_), surplus,
                                      [](const Block& block) { return block.bytes; })) {
                buffer = found->data;
            }
            if (buffer == nullptr && !idle_.empty() && lent_ + idle_.size() >= kept_) {
                // No idle buffer fits: the oldest makes room for one that does.
                surplus.push_back(idle_.front());
                idle_.erase(idle_.begin());
            }
            if (buffer == nullptr && lent_ + idle_.size() >= kept_) {
                // Every buffer is in use: this picture is made outside the pool.
                freeBlocks(surplus);
                return standard()->allocate(dims, sizes, type, data, step, flags, usage);
            }
            ++lent_;
            lentBytes_ += total;
            generation = generation_;
        }
        freeBlocks(surplus);
        if (buffer == nullptr)
            buffer = cv::fastMalloc(total);
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(buffer);
        u->size = total;
        // The lease keeps the state alive for as long as the buffer is out.
        u->userdata = new Lease{const_cast<State*>(this)->shared_from_this(), generation};
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (u == nullptr)
            return;
        auto* lease = static_cast<Lease*>(u->userdata);
        {
            std::lock_guard lock(mutex_);
            if (lease->generation == generation_) {
                --lent_;
                lentBytes_ -= u->size;
                if (lent_ + idle_.size() < kept_) {
                    idle_.push_back({u->origdata, u->size, 0});
                    u->origdata = nullptr;
                }
            }
        }
        if (u->origdata != nullptr)
            cv::fastFree(u->origdata);
        u->data = u->origdata = nullptr;
        delete u;
        // Last: it may end the state, `this` included.
        delete lease;
    }

    std::size_t heldBytes() const {
        std::lock_guard lock(mutex_);
        std::size_t bytes = lentBytes_;
        for (const Block& block : idle_)
            bytes += block.bytes;
        return bytes;
    }

    void release() {
        std::vector<Block> idle;
        {
            std::lock_guard lock(mutex_);
            idle.swap(idle_);
            // Buffers still out are not the pool's any more: they are freed when they come back.
            ++generation_;
            lent_ = 0;
            lentBytes_ = 0;
        }
        for (const Block& block : idle)
            cv::fastFree(block.data);
    }

  private:
    struct Block {
        void* data;
        std::size_t bytes;
        std::size_t passedOver;  ///< takes of its size it was idle through
    };
    static void freeBlocks(const std::vector<Block>& blocks) {
        for (const Block& block : blocks)
            cv::fastFree(block.data);
    }
    struct Lease {
        std::shared_ptr<State> state;
        std::uint64_t generation;
    };

    static cv::MatAllocator* standard() { return cv::Mat::getStdAllocator(); }

    const std::size_t kept_;
    mutable std::mutex mutex_;
    mutable std::vector<Block> idle_;
    mutable std::size_t lent_ = 0;
    mutable std::size_t lentBytes_ = 0;
    mutable std::uint64_t generation_ = 0;
};

BufferPool::BufferPool(std::size_t kept) : state_(std::make_shared<State>(kept)) {}

BufferPool::~BufferPool() {
    state_->release();
}

cv::Mat BufferPool::take(cv::Size size, int type) {
    cv::Mat buffer;
    buffer.allocator = state_.get();
    buffer.create(size, type);
    // Later `create` calls on this picture, or on copies of it, go to OpenCV's own allocator.
    buffer.allocator = nullptr;
    return buffer;
}

std::size_t BufferPool::heldBytes() const {
    return state_->heldBytes();
}

void BufferPool::release() {
    state_->release();
}

/// The idle frames' bytes and the count of those out; a frame's bytes come back through their
/// deleter, which keeps the state alive while any frame is out.
class ImagePool::State final : public std::enable_shared_from_this<ImagePool::State> {
  public:
    using Bytes = std::vector<std::uint8_t>;

    explicit State(std::size_t kept) : kept_(kept) {}

    std::shared_ptr<Bytes> take(std::size_t size) {
        std::unique_ptr<Bytes> bytes;
        std::uint64_t generation = 0;
        std::vector<Idle> surplus;  // freed once the lock is let go
        {
            std::lock_guard lock(mutex_);
            if (auto found = pickIdle(idle_, size, passesKept(kept_), surplus,
                                      [](const Idle& frame) { return frame.bytes->size(); })) {
                bytes = std::move(found->bytes);
            }
            if (!bytes && !idle_.empty() && lent_ + idle_.size() >= kept_) {
                surplus.push_back(std::move(idle_.front()));  // the oldest idle frame makes room
                idle_.erase(idle_.begin());
            }
            if (!bytes && lent_ + idle_.size() >= kept_)
                return std::make_shared<Bytes>(size);  // every frame is in use: one of its own
            ++lent_;
            lentBytes_ += size;
            generation = generation_;
        }
        if (!bytes)
            bytes = std::make_unique<Bytes>(size);
        auto state = shared_from_this();
        return {bytes.release(), [state, generation](Bytes* returned) {
                    state->giveBack(std::unique_ptr<Bytes>(returned), generation);
                }};
    }

    std::size_t heldBytes() const {
        std::lock_guard lock(mutex_);
        std::size_t bytes = lentBytes_;
        for (const auto& frame : idle_)
            bytes += frame.bytes->size();
        return bytes;
    }

    void release() {
        std::vector<Idle> idle;
        std::lock_guard lock(mutex_);
        idle.swap(idle_);
        // Frames still out are not the pool's any more: they are freed when they come back.
        ++generation_;
        lent_ = 0;
        lentBytes_ = 0;
    }

  private:
    void giveBack(std::unique_ptr<Bytes> bytes, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return;
        --lent_;
        lentBytes_ -= bytes->size();
        if (lent_ + idle_.size() < kept_)
            idle_.push_back({std::move(bytes), 0});
    }

    struct Idle {
        std::unique_ptr<Bytes> bytes;
        std::size_t passedOver;  ///< takes of its size it was idle through
    };

    const std::size_t kept_;
    mutable std::mutex mutex_;
    std::vector<Idle> idle_;
    std::size_t lent_ = 0;
    std::size_t lentBytes_ = 0;
    std::uint64_t generation_ = 0;
};

ImagePool::ImagePool(std::size_t kept) : state_(std::make_shared<State>(kept)) {}

ImagePool::~ImagePool() {
    state_->release();
}

platform::Image ImagePool::take(int width, int height) {
    platform::Image image;
    if (width <= 0 || height <= 0)
        return image;
    image.width = width;
    image.height = height;
    image.stride = 4 * width;
    image.pixels =
        state_->take(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height));
    return image;
}

std::size_t ImagePool::heldBytes() const {
    return state_->heldBytes();
}

void ImagePool::release() {
    state_->release();
}

BufferPool& scratchBuffers() {
    // Enough for each stage's working rows on every worker of a few loops at once. Never
    // destroyed: a render thread still at work while the process exits may take from it.
    static BufferPool* const pool = new BufferPool(32);
    return *pool;
}

}  // namespace korvala::keying
