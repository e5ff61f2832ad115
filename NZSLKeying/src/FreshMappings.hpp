#pragma once
// Memory a library has just mapped and cleared, handed back to the system page by page.
//
// A library that clears a big buffer it has just been given (libvpx clears its encoder's token
// buffer, sized for the worst frame, when the encoder opens) makes every page of it resident,
// though a frame writes to a small part of it. A page of private anonymous memory that holds
// only zeros may be given back (madvise MADV_DONTNEED): the next read of it gives zeros again,
// so nothing the library can see changes, and only the pages it writes come back.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvala::keying::detail {

class FreshMappings {
  public:
    /// Notes the process's private anonymous mappings as they are now.
    FreshMappings();

    /// Of the private anonymous memory mapped since, each block the allocator mapped on its own
    /// (or each stretch, where blocks cannot be told apart) whose size lies within [`least`,
    /// `least` + `slack`]: gives back every page that holds only zeros. Returns the bytes given
    /// back. Only memory that nothing else writes to meanwhile may be given back this way: a
    /// size that names the one buffer asked for keeps other threads' fresh memory out of it.
    std::size_t handBackZeroPages(std::size_t least, std::size_t slack) const;

    struct Range {
        std::uintptr_t begin = 0, end = 0;
    };
    /// The process's private anonymous mappings, in address order (side by side ones joined).
    static std::vector<Range> anonymousMappings();

    /// A stretch of fresh memory split into the allocator's blocks that were mapped one by one
    /// and side by side; the whole stretch when its first block cannot be told apart.
    static std::vector<Range> mappedBlocks(Range fresh, std::size_t pageSize);

  private:
    std::vector<Range> before_;
};

}  // namespace korvala::keying::detail
