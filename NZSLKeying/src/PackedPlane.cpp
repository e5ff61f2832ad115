#include "PackedPlane.hpp"

#include <cstring>

namespace korvala::keying::detail {
namespace {

// A packed plane is a list of pieces, each a kind byte and a length (7 bits a byte, lowest
// first, the top bit set on every byte but the last), then for a run its one value and for
// literal bytes the bytes themselves.
constexpr std::uint8_t kLiteral = 0;
constexpr std::uint8_t kRun = 1;
// A shorter run costs no more kept among the literal bytes around it.
constexpr std::size_t kShortestRun = 8;

void putLength(std::vector<std::uint8_t>& out, std::size_t length) {
    while (length >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(length | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(length));
}

bool getLength(const std::uint8_t*& p, const std::uint8_t* end, std::size_t& length) {
    length = 0;
    for (unsigned shift = 0; shift < 64 && p < end; shift += 7) {
        const std::uint8_t byte = *p++;
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

/// Where the run of `plane[from]`'s value that starts at `from` ends, looking no further than
/// `limit`; eight bytes at a time through the long runs of wall and signer.
std::size_t runEnd(const std::uint8_t* plane, std::size_t from, std::size_t limit) {
    const std::uint8_t value = plane[from];
    const std::uint64_t pattern = 0x0101010101010101ULL * value;
    std::size_t at = from + 1;
    while (at + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, plane + at, sizeof word);
        if (word != pattern)
            break;
        at += 8;
    }
    while (at < limit && plane[at] == value)
        ++at;
    return at;
}

}  // namespace

void packPlane(const std::uint8_t* plane, std::size_t size, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t literal = 0;  // the first byte not yet written out
    auto writeLiteral = [&](std::size_t end) {
        if (end == literal)
            return;
        out.push_back(kLiteral);
        putLength(out, end - literal);
        out.insert(out.end(), plane + literal, plane + end);
    };
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = runEnd(plane, at, size);
        if (end - at >= kShortestRun) {
            writeLiteral(at);
            out.push_back(kRun);
            putLength(out, end - at);
            out.push_back(plane[at]);
            literal = end;
        }
        at = end;
    }
    writeLiteral(size);
}

bool unpackPlane(const std::vector<std::uint8_t>& packed, std::uint8_t* plane, std::size_t size) {
    const std::uint8_t* p = packed.data();
    const std::uint8_t* const end = p + packed.size();
    std::size_t at = 0;
    while (p < end) {
        const std::uint8_t kind = *p++;
        std::size_t length = 0;
        if (!getLength(p, end, length) || length == 0 || length > size - at)
            return false;
        if (kind == kRun && p < end) {
            std::memset(plane + at, *p++, length);
        } else if (kind == kLiteral && static_cast<std::size_t>(end - p) >= length) {
            std::memcpy(plane + at, p, length);
            p += length;
        } else {
            return false;
        }
        at += length;
    }
    return at == size;
}

}  // namespace korvala::keying::detail
