#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FreshMappings.hpp"
#include "TempDir.hpp"
#include "korvala/keying/VideoFile.hpp"

using korvala::keying::detail::FreshMappings;

namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

/// A fresh private anonymous mapping of `pages` pages, every page written (so resident), with
/// a page that cannot be touched on either side, so that it never joins a mapping beside it.
struct Mapping {
    explicit Mapping(std::size_t pages) : size(pages * kPage) {
        void* at = ::mmap(nullptr, size + 2 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return;
        reserved = static_cast<std::uint8_t*>(at);
        if (::mprotect(reserved + kPage, size, PROT_READ | PROT_WRITE) == 0) {
            bytes = reserved + kPage;
            std::memset(bytes, 0, size);
        }
    }
    ~Mapping() {
        if (reserved != nullptr)
            ::munmap(reserved, size + 2 * kPage);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    /// Which of its pages are resident.
    std::vector<bool> resident() const {
        std::vector<unsigned char> flags(size / kPage);
        std::vector<bool> out(flags.size());
        if (::mincore(bytes, size, flags.data()) == 0) {
            for (std::size_t i = 0; i < flags.size(); ++i)
                out[i] = (flags[i] & 1) != 0;
        }
        return out;
    }

    std::size_t size;
    std::uint8_t* reserved = nullptr;
    std::uint8_t* bytes = nullptr;
};

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

// Pages written with data stay; pages that hold only zeros go back to the system and read as
// zeros again; memory of another size, and memory mapped before, are left alone.
TEST(FreshMappings, OnlyTheZeroPagesOfAFreshBufferOfTheSizeAskedForGoBack) {
    Mapping earlier(64);
    const FreshMappings before;
    Mapping buffer(256);
    Mapping other(100);
    ASSERT_NE(buffer.bytes, nullptr);
    ASSERT_NE(other.bytes, nullptr);
    buffer.bytes[0] = 1;                // page 0
    buffer.bytes[10 * kPage + 5] = 2;   // page 10
    buffer.bytes[256 * kPage - 1] = 3;  // the last page

    const std::size_t given = before.handBackZeroPages(buffer.size, 0);

    EXPECT_EQ(given, (256 - 3) * kPage);
    const std::vector<bool> resident = buffer.resident();
    for (std::size_t page = 0; page < resident.size(); ++page) {
        const bool written = page == 0 || page == 10 || page == 255;
        EXPECT_EQ(resident[page], written) << "page " << page;
    }
    EXPECT_EQ(buffer.bytes[0], 1);
    EXPECT_EQ(buffer.bytes[10 * kPage + 5], 2);
    EXPECT_EQ(buffer.bytes[256 * kPage - 1], 3);
    EXPECT_EQ(buffer.bytes[100 * kPage], 0);  // a page given back reads as zeros
    for (const bool page : other.resident())
        EXPECT_TRUE(page);
    for (const bool page : earlier.resident())
        EXPECT_TRUE(page);
}

// Mappings made side by side are one stretch to the system; the allocator's header at the start
// of each block it mapped tells them apart, and a stretch that starts with no such header is
// taken whole.
TEST(FreshMappings, AStretchSplitsIntoTheAllocatorsMappedBlocks) {
    Mapping stretch(10);
    ASSERT_NE(stretch.bytes, nullptr);
    auto head = [&](std::size_t page, std::size_t pages) {
        const std::size_t header[2] = {0, pages * kPage | 0x2};
        std::memcpy(stretch.bytes + page * kPage, header, sizeof header);
    };
    head(0, 2);
    head(2, 5);
    head(7, 3);
    const auto begin = reinterpret_cast<std::uintptr_t>(stretch.bytes);
    const FreshMappings::Range whole{begin, begin + stretch.size};

    const auto blocks = FreshMappings::mappedBlocks(whole, kPage);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].end - blocks[0].begin, 2 * kPage);
    EXPECT_EQ(blocks[1].begin, begin + 2 * kPage);
    EXPECT_EQ(blocks[1].end - blocks[1].begin, 5 * kPage);
    EXPECT_EQ(blocks[2].end, whole.end);

    // Memory another thread has unmapped meanwhile is not read: the walk ends there.
    ::munmap(stretch.bytes + 2 * kPage, 5 * kPage);
    const auto cut = FreshMappings::mappedBlocks(whole, kPage);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].end - cut[0].begin, 2 * kPage);

    head(0, 11);  // runs past the stretch: no block of the allocator's
    const auto taken = FreshMappings::mappedBlocks(whole, kPage);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].begin, whole.begin);
    EXPECT_EQ(taken[0].end, whole.end);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVALA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVALA_SANITIZED 1
#endif
#endif

// libvpx clears a token buffer sized for the worst frame (some 44 MB at 720p) when its encoder
// opens: an open writer holds no more than a small part of it.
TEST(FreshMappings, AnOpenKeyedVideoWriterHoldsLittleOfItsTokenBuffer) {
#ifdef KORVALA_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocators map memory their own way";
#else
    korvala::testing::TempDir dir;
    const long before = residentKilobytes();
    korvala::keying::KeyedVideoWriter writer(dir / "open.webm", 1280, 720, 30);
    const long grown = residentKilobytes() - before;
    EXPECT_LT(grown, 30 * 1024) << "kilobytes made resident by opening the writer";
#endif
}
