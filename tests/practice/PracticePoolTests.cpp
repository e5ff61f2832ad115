/*
 * Checks how a pool counts and filters its items by length class, and how it draws a session from
 * a shuffle. One small pool has mixed lengths for the counts, another has five lettered items that
 * make an order easy to compare. Seeded draws are repeatable and are compared exactly, while an
 * unseeded draw is checked only for its contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvala/practice/PracticePool.hpp"

namespace korvala::practice {
namespace {

using Length = PracticeItem::Length;

// Puts spaces only between words, so 3 gives "w w w" and the word count equals the number asked
// for.
PracticeItem item(std::int64_t id, std::size_t words) {
    std::string reference;
    for (std::size_t i = 0; i < words; ++i)
        reference += (i ? " w" : "w");
    return PracticeItem{{id, 1}, id, reference, "https://media.example/" + std::to_string(id)};
}

// Five one-word items A..E (ids 1..5).
PracticePool letters() {
    std::vector<PracticeItem> items;
    for (std::int64_t id = 1; id <= 5; ++id)
        items.push_back(item(id, 1));
    return PracticePool(items);
}

// Turns sign IDs into letters, 1 to A and 5 to E, so an order can be compared as a short string.
// It suits only IDs from 1 to 26.
std::string order(const std::vector<PracticeItem>& items) {
    std::string out;
    for (const auto& i : items)
        out += static_cast<char>('A' + i.signID - 1);
    return out;
}

// Two short, one medium, no long.
PracticePool mixed() {
    return PracticePool({item(1, 3), item(2, 10), item(3, 8)});
}

TEST(PracticePool, CountsItemsPerLengthClassLeavingEmptyClassesOut) {
    const auto pool = mixed();
    EXPECT_EQ(pool.count(), 3);
    EXPECT_FALSE(pool.isEmpty());
    // The long class has no items and must be missing from the map, not present with a zero.
    const std::map<Length, int> expected{{Length::short_, 2}, {Length::medium, 1}};
    EXPECT_EQ(pool.lengthCounts(), expected);
    EXPECT_TRUE(PracticePool().isEmpty());
    EXPECT_TRUE(PracticePool().lengthCounts().empty());
}

TEST(PracticePool, CountAndFilterFollowTheLengthSetRule) {
    const auto pool = mixed();
    // An empty set means no restriction, so it selects all three items just as the full set does.
    // The pool holds 3, 10 and 8 words, so the short class alone leaves IDs 1 and 3, in pool
    // order.
    const struct {
        PracticePool::LengthSet lengths;
        int count;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {{}, 3, {1, 2, 3}},
        {{Length::short_, Length::medium, Length::long_}, 3, {1, 2, 3}},
        {{Length::short_}, 2, {1, 3}},
        {{Length::medium}, 1, {2}},
        {{Length::long_}, 0, {}},
        {{Length::medium, Length::long_}, 1, {2}},
        {{Length::short_, Length::medium}, 3, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pool.count(c.lengths), c.count);
        const auto filtered = pool.filtered(c.lengths);
        std::vector<std::int64_t> ids;
        for (const auto& i : filtered.items())
            ids.push_back(i.signID);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(filtered.count(), c.count);
    }
    EXPECT_TRUE(pool.filtered({Length::long_}).lengthCounts().empty());
    EXPECT_EQ(pool.filtered({Length::short_, Length::medium, Length::long_}), pool);
    EXPECT_TRUE(PracticePool().filtered({Length::short_}).isEmpty());
}

TEST(PracticePool, SeededShuffleMatchesTheGenerator) {
    // These orders pin both the generator and the way the shuffle uses its numbers. A change to
    // either can alter what a given seed draws.
    const struct {
        std::uint64_t seed;
        const char* order;
    } cases[] = {
        {1, "ABDEC"},
        {0, "ECDBA"},
        {0x9E3779B97F4A7C15ull, "ECDBA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order(letters().session(5, c.seed)), c.order) << c.seed;
    }
}

TEST(PracticePool, SessionIsAPrefixOfTheSameShuffle) {
    const auto pool = letters();
    for (const std::uint64_t seed : {1ull, 7ull, 123456789ull, ~0ull}) {
        const auto full = pool.session(5, seed);
        EXPECT_EQ(pool.session(5, seed), full);
        // The shorter session is the first three letters of the full order, not a separate draw.
        // Asking for 50 gives just the five there are.
        EXPECT_EQ(order(pool.session(3, seed)), order(full).substr(0, 3));
        EXPECT_EQ(pool.session(50, seed), full);
        EXPECT_TRUE(pool.session(0, seed).empty());
    }
}

TEST(PracticePool, NegativeCountsGiveAnEmptySession) {
    EXPECT_TRUE(letters().session(-1, 1).empty());
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int, so it
    // cannot be negated as one.
    EXPECT_TRUE(letters().session(-2147483647 - 1, std::nullopt).empty());
}

TEST(PracticePool, SmallPoolsAndUnseededDraws) {
    EXPECT_TRUE(PracticePool().session(5, std::nullopt).empty());
    const PracticePool one({item(9, 2)});
    for (const std::uint64_t seed : {0ull, 1ull, 99ull}) {
        ASSERT_EQ(one.session(1, seed).size(), 1u);
        EXPECT_EQ(one.session(3, seed).front().signID, 9);
    }
    // An unseeded draw is some order of all the items.
    auto drawn = letters().session(5, std::nullopt);
    // Sorting takes out the random order, leaving a check that no item is lost or drawn twice.
    // From here on this name hides the letters() helper, so the draw has to come first.
    std::string letters = order(drawn);
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, "ABCDE");
}

}  // namespace
}  // namespace korvala::practice
