/*
 * Checks how a stored sign example becomes a practice item, and how the item's word count decides
 * its length class. One helper makes a stored example for the conversion; the other makes an item
 * directly and so skips the conversion's checks. The last test pins the text form of the length
 * classes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "korvala/practice/PracticeItem.hpp"

namespace korvala::practice {
namespace {

// The video is present by default, so a translation case cannot be turned down for want of one.
data::SignExample example(std::optional<std::string> translation,
                          std::optional<std::string> video = "https://media.example/e.mp4") {
    data::SignExample e;
    e.signID = 42;
    e.displayOrder = 3;
    e.translation = std::move(translation);
    e.videoURL = std::move(video);
    return e;
}

// Accepts a blank reference, which fromExample turns down, so that a count of zero words can be
// tested.
PracticeItem itemWith(std::string reference) {
    return PracticeItem{{1, 1}, 1, std::move(reference), "https://media.example/v.mp4"};
}

TEST(PracticeItem, KeepsTheTranslationExactlyAsStored) {
    const auto item = PracticeItem::fromExample(example("  Where is the car?  "));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->reference, "  Where is the car?  ");
    EXPECT_EQ(item->id, (data::SignExample::ID{42, 3}));
    EXPECT_EQ(item->signID, 42);
    EXPECT_EQ(item->videoURL, "https://media.example/e.mp4");
}

TEST(PracticeItem, ExamplesThatCannotBePractisedMakeNoItem) {
    EXPECT_FALSE(PracticeItem::fromExample(example(" \n\t \n")));
    EXPECT_FALSE(PracticeItem::fromExample(example("")));
    EXPECT_FALSE(PracticeItem::fromExample(example(std::nullopt)));
    EXPECT_FALSE(PracticeItem::fromExample(example("A good sentence.", std::nullopt)));
    // A no-break space alone is white space too.
    EXPECT_FALSE(PracticeItem::fromExample(example("\u00A0\u3000")));
}

TEST(PracticeItem, CountsWordsBetweenAnyUnicodeWhiteSpace) {
    // A run of white space is one gap, and outer white space adds no word. The no-break, em and
    // ideographic spaces each split, giving four words in that row, while the accented letters in
    // the last row do not.
    const struct {
        const char* reference;
        std::size_t words;
    } cases[] = {
        {"a  b\tc\n", 3},
        {"", 0},
        {" \t\n ", 0},
        {"one", 1},
        {"  leading and trailing  ", 3},
        {"no\u00A0break\u2003em\u3000ideographic", 4},
        {"line\u2028separator", 2},
        {"kia ora, t\u0113n\u0101 koe", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(itemWith(c.reference).wordCount(), c.words) << c.reference;
    }
}

TEST(PracticeItem, SortsWordCountsIntoLengthClasses) {
    // Tests both sides of each boundary: 8 words are still short and 9 are medium, 13 are still
    // medium and 14 are long.
    const struct {
        std::size_t words;
        PracticeItem::Length length;
    } cases[] = {
        {0, PracticeItem::Length::short_}, {8, PracticeItem::Length::short_},
        {9, PracticeItem::Length::medium}, {13, PracticeItem::Length::medium},
        {14, PracticeItem::Length::long_}, {40, PracticeItem::Length::long_},
    };
    for (const auto& c : cases) {
        std::string reference;
        for (std::size_t i = 0; i < c.words; ++i)
            reference += "word ";
        EXPECT_EQ(itemWith(reference).length(), c.length) << c.words;
    }
}

TEST(PracticeItem, LengthRawValuesAreExact) {
    EXPECT_EQ(rawValue(PracticeItem::Length::short_), "short");
    EXPECT_EQ(rawValue(PracticeItem::Length::medium), "medium");
    EXPECT_EQ(rawValue(PracticeItem::Length::long_), "long");
    EXPECT_EQ(lengthFromRawValue("long"), PracticeItem::Length::long_);
    // A capital letter or a leading space is enough to make the text unknown; nothing is trimmed
    // or folded.
    EXPECT_EQ(lengthFromRawValue("Medium"), std::nullopt);
    EXPECT_EQ(lengthFromRawValue(" short"), std::nullopt);
}

}  // namespace
}  // namespace korvala::practice
