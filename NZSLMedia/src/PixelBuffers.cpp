#include <atomic>

#include "FFmpegSupport.hpp"

namespace korvala::media::detail {

std::shared_ptr<std::vector<std::uint8_t>> PixelBuffers::take(std::size_t size) {
    // A player keeps a window of a dozen frames or so; buffers it still holds cost nothing
    // here, and of those it has let go of, one is kept for the next frame and the rest freed.
    constexpr std::size_t kTracked = 24;
    std::shared_ptr<std::vector<std::uint8_t>> found;
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        const bool free = it->use_count() == 1 && (*it)->size() == size;
        if (free && !found) {
            found = *it;
            ++it;
        } else if (it->use_count() == 1) {
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
    if (found) {
        // The last holder's release happened before the count read as one; this orders its
        // reads of the pixels before the writes to come.
        std::atomic_thread_fence(std::memory_order_acquire);
        return found;
    }
    found = std::make_shared<std::vector<std::uint8_t>>(size);
    if (buffers_.size() >= kTracked)
        buffers_.erase(buffers_.begin());
    buffers_.push_back(found);
    return found;
}

}  // namespace korvala::media::detail
