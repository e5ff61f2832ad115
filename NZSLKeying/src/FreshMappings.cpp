#include "FreshMappings.hpp"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace korvala::keying::detail {
namespace {

using Range = FreshMappings::Range;

/// Copies `size` bytes of this process's memory at `address` into `out`: through the system,
/// since the memory looked at is the allocator's and whoever it gave it to, and another thread
/// may unmap it meanwhile. False when some of it is not mapped (any more).
bool copyOut(std::uintptr_t address, void* out, std::size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

/// Whether a page's copy holds only zeros.
bool zeroPage(const std::uint8_t* page, std::size_t size) {
    std::uint64_t any = 0;
    for (std::size_t at = 0; at + sizeof any <= size; at += sizeof any) {
        std::uint64_t word;
        std::memcpy(&word, page + at, sizeof word);
        any |= word;
    }
    return any == 0;
}

/// The parts of `range` that none of `before` (in address order) covers.
std::vector<Range> uncovered(Range range, const std::vector<Range>& before) {
    std::vector<Range> parts;
    std::uintptr_t from = range.begin;
    for (const Range& old : before) {
        if (old.end <= from)
            continue;
        if (old.begin >= range.end)
            break;
        if (old.begin > from)
            parts.push_back({from, old.begin});
        from = old.end;
        if (from >= range.end)
            break;
    }
    if (from < range.end)
        parts.push_back({from, range.end});
    return parts;
}

/// Gives back the zero pages of `range`; returns their bytes. Stops where the range is no
/// longer mapped.
std::size_t handBack(Range range, std::size_t pageSize) {
    constexpr std::size_t kPagesCopied = 64;  // at a time
    std::vector<std::uint8_t> copy(kPagesCopied * pageSize);
    std::size_t given = 0;
    std::uintptr_t run = 0;  // the first of the zero pages being gathered, or 0
    auto giveRun = [&](std::uintptr_t end) {
        if (run != 0 && ::madvise(reinterpret_cast<void*>(run), end - run, MADV_DONTNEED) == 0)
            given += end - run;
        run = 0;
    };
    for (std::uintptr_t from = range.begin; from < range.end; from += copy.size()) {
        const std::size_t bytes = std::min<std::size_t>(copy.size(), range.end - from);
        if (!copyOut(from, copy.data(), bytes)) {
            run = 0;
            break;
        }
        for (std::size_t at = 0; at < bytes; at += pageSize) {
            if (zeroPage(copy.data() + at, std::min(pageSize, bytes - at))) {
                if (run == 0)
                    run = from + at;
            } else {
                giveRun(from + at);
            }
        }
    }
    giveRun(range.end);
    return given;
}

}  // namespace

FreshMappings::FreshMappings() : before_(anonymousMappings()) {}

std::vector<Range> FreshMappings::anonymousMappings() {
    std::vector<Range> ranges;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char perms[5] = {};
        unsigned long long offset = 0, inode = 0;
        unsigned major = 0, minor = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s %llx %x:%x %llu %n", &begin,
                        &end, perms, &offset, &major, &minor, &inode, &used) < 7)
            continue;
        // Private, readable and writable, backed by no file and named by no one ([heap],
        // [stack] and the like are not a library's fresh buffers).
        if (std::strcmp(perms, "rw-p") != 0 || inode != 0 ||
            line.find_first_not_of(' ', static_cast<std::size_t>(used)) != std::string::npos)
            continue;
        if (!ranges.empty() && ranges.back().end == begin)
            ranges.back().end = end;
        else
            ranges.push_back({begin, end});
    }
    return ranges;
}

std::size_t FreshMappings::handBackZeroPages(std::size_t least, std::size_t slack) const {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return 0;
    const auto pageSize = static_cast<std::size_t>(page);
    std::size_t given = 0;
    for (const Range& now : anonymousMappings()) {
        for (const Range& fresh : uncovered(now, before_)) {
            for (const Range& block : mappedBlocks(fresh, pageSize)) {
                const std::size_t size = block.end - block.begin;
                if (size >= least && size - least <= slack)
                    given += handBack(block, pageSize);
            }
        }
    }
    return given;
}

std::vector<Range> FreshMappings::mappedBlocks(Range fresh, std::size_t pageSize) {
    // The system joins mappings made side by side into one, so a stretch may hold several of
    // the allocator's blocks, each mapped on its own (glibc maps every block past its mapping
    // threshold so), each starting with its header: the offset of the block in its mapping
    // (0) and the mapping's length with the flag for a mapped block. Anything else ends the
    // walk: it is nobody's block that can be told apart.
    constexpr std::size_t kMappedFlag = 0x2;
    std::vector<Range> blocks;
    const std::size_t whole = fresh.end - fresh.begin;
    if (whole == 0 || fresh.begin % pageSize != 0)
        return blocks;
    blocks.push_back(fresh);
    for (std::uintptr_t at = fresh.begin; at < fresh.end;) {
        std::size_t header[2] = {};
        if (!copyOut(at, header, sizeof header))
            break;
        const std::size_t length = header[1] & ~std::size_t{0x7};
        if (header[0] != 0 || (header[1] & kMappedFlag) == 0 || length == 0 ||
            length % pageSize != 0 || length > fresh.end - at)
            break;
        if (at == fresh.begin)
            blocks.clear();
        blocks.push_back({at, at + length});
        at += length;
    }
    return blocks;
}

}  // namespace korvala::keying::detail
