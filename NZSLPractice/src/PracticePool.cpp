/*
 * Holds practice items with a tally per sentence length, narrows them to chosen lengths and draws
 * shuffled sessions from them. The constructor builds the tally once, so counting by length does
 * not walk the items, and a pool narrowed to some lengths is a new pool with its own tally. A
 * session takes its randomness from the caller's seed, which makes it repeatable, or from the
 * kernel when there is none.
 */
#include "korvala/practice/PracticePool.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <tuple>
#include <utility>

namespace korvala::practice {
namespace {

// Marsaglia's xorshift64 with the shifts 13, 7, 17.
class Xorshift64 {
  public:
    // A zero state would stay zero under shifts and xors for good, so a zero seed is replaced by a
    // nonzero constant.
    explicit Xorshift64(std::uint64_t seed) : state_(seed == 0 ? 0x9E3779B97F4A7C15ull : seed) {}

    std::uint64_t next() noexcept {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    // Lemire's nearly divisionless draw of a value in 0 ..< bound (bound > 0).
    std::uint64_t below(std::uint64_t bound) noexcept {
        auto [high, low] = multiply(next(), bound);
        if (low < bound) {
            // Products whose low half is under 2^64 mod bound are drawn again, since they would
            // make some results likelier. For bound 3 the threshold is 1, so only a low half of 0
            // is redrawn. The threshold is smaller than bound, so the costly division is needed
            // only when low < bound.
            const std::uint64_t threshold = (0 - bound) % bound;
            while (low < threshold)
                std::tie(high, low) = multiply(next(), bound);
        }
        return high;
    }

  private:
    // The full 128-bit product as (high, low) 64-bit halves.
    static std::pair<std::uint64_t, std::uint64_t> multiply(std::uint64_t a,
                                                            std::uint64_t b) noexcept {
        const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
        const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
        const std::uint64_t lowLow = aLow * bLow;
        const std::uint64_t highLow = aHigh * bLow;
        const std::uint64_t lowHigh = aLow * bHigh;
        const std::uint64_t highHigh = aHigh * bHigh;
        // The sum cannot overflow: its largest value, (2^32 - 1)^2 + 2(2^32 - 1), is exactly 2^64
        // - 1.
        const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + lowHigh;
        const std::uint64_t high = highHigh + (highLow >> 32) + (middle >> 32);
        const std::uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
        return {high, low};
    }

    std::uint64_t state_;
};

std::uint64_t secureRandomSeed() {
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what is filled. Other errors throw, and so end an unseeded session.
    while (filled < sizeof seed) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof seed - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return seed;
}

// Both the empty set and the set of every class select all items.
bool selectsEverything(const PracticePool::LengthSet& lengths) {
    return lengths.empty() || lengths.size() == PracticeItem::allLengths.size();
}

}  // namespace

PracticePool::PracticePool(std::vector<PracticeItem> items) : items_(std::move(items)) {
    for (const auto& item : items_)
        ++lengthCounts_[item.length()];
}

int PracticePool::count(const LengthSet& lengths) const {
    if (selectsEverything(lengths))
        return count();
    int total = 0;
    for (const auto length : lengths) {
        // A length that no item has is missing from the tally and adds nothing.
        if (const auto found = lengthCounts_.find(length); found != lengthCounts_.end()) {
            total += found->second;
        }
    }
    return total;
}

PracticePool PracticePool::filtered(const LengthSet& lengths) const {
    if (selectsEverything(lengths))
        return *this;
    std::vector<PracticeItem> selected;
    for (const auto& item : items_) {
        if (lengths.contains(item.length()))
            selected.push_back(item);
    }
    return PracticePool(std::move(selected));
}

std::vector<PracticeItem> PracticePool::session(int count,
                                                std::optional<std::uint64_t> seed) const {
    if (items_.empty())
        return {};
    Xorshift64 generator(seed ? *seed : secureRandomSeed());
    // Shuffling positions gives the same order as shuffling a copy of the items, without
    // copying every sentence of the pool when a session needs only a few.
    const std::size_t n = items_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    // Each step picks the item for position j from the n - j not yet settled; r = 0 leaves it in
    // place. The whole pool is shuffled whatever count is, so with one seed a session of 5 is the
    // start of a session of 20.
    for (std::size_t j = 0; n >= 2 && j + 1 < n; ++j) {
        const std::uint64_t r = generator.below(n - j);
        if (r != 0)
            std::swap(order[j], order[j + static_cast<std::size_t>(r)]);
    }
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // A count above the pool size gives the whole pool, each item once.
    const std::size_t wanted = std::min(static_cast<std::size_t>(std::max(count, 0)), n);
    std::vector<PracticeItem> session;
    session.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i)
        session.push_back(items_[order[i]]);
    return session;
}

}  // namespace korvala::practice
