/*
 * Checks how practice preferences are kept in a defaults store, and what is read when a value is
 * missing or not recognised. The tests and the preferences object share one in-memory store, so a
 * test can write through a setter and inspect the raw key, or plant a raw value and read it
 * through a getter. The last test covers the direction type by itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "korvala/practice/PracticePreferences.hpp"

namespace korvala::practice {
namespace {

struct Fixture : ::testing::Test {
    // Must stay declared before preferences, which is built from it.
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    PracticePreferences preferences{defaults};
};

using PracticePreferencesTest = Fixture;

TEST_F(PracticePreferencesTest, EmptyDefaultsReadAsTheBuiltInValues) {
    EXPECT_EQ(preferences.sessionLength(), 10);
    EXPECT_EQ(preferences.sentenceLength(), std::nullopt);
    EXPECT_EQ(preferences.direction(), PracticeDirection::nzslToEnglish);
    EXPECT_FALSE(preferences.keepsRecordings());
}

TEST_F(PracticePreferencesTest, SessionLengthIsStoredUncheckedAndReadBackOnlyWhenOffered) {
    // The setter stores what it is given and the getter does the checking. So 15 is kept as 15
    // under the key but reads back as the default 10, while 5, 10 and 20 read back as written.
    const struct {
        int written;
        int readBack;
    } cases[] = {{15, 10}, {20, 20}, {10, 10}, {5, 5}, {0, 10}, {-5, 10}};
    for (const auto& c : cases) {
        preferences.setSessionLength(c.written);
        EXPECT_EQ(defaults->integer("practice.sessionLength"), c.written);
        EXPECT_EQ(preferences.sessionLength(), c.readBack) << c.written;
    }
    // Passed as text, not as an integer: the getter does not turn it into 20 but falls back to 10.
    defaults->set("practice.sessionLength", "20");
    EXPECT_EQ(preferences.sessionLength(), 10);
}

TEST_F(PracticePreferencesTest, SentenceLengthReadsOnlyExactRawValues) {
    // Text that is not an exact raw value reads as no length at all, and not as the nearest class.
    const struct {
        const char* stored;
        std::optional<PracticeItem::Length> read;
    } cases[] = {{"short", PracticeItem::Length::short_},
                 {"medium", PracticeItem::Length::medium},
                 {"long", PracticeItem::Length::long_},
                 {"Medium", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases) {
        defaults->set("practice.sentenceLength", c.stored);
        EXPECT_EQ(preferences.sentenceLength(), c.read) << c.stored;
    }
    preferences.setSentenceLength(PracticeItem::Length::long_);
    EXPECT_EQ(defaults->string("practice.sentenceLength"), "long");
    // Clearing the length leaves no value under the key, so the store looks as if none had been
    // set.
    preferences.setSentenceLength(std::nullopt);
    EXPECT_EQ(defaults->value("practice.sentenceLength"), std::nullopt);
}

TEST_F(PracticePreferencesTest, DirectionIsEnglishToNZSLOnlyForItsExactRawValue) {
    // In the last two rows a different capital or an unknown word falls back to nzslToEnglish, the
    // same value that empty defaults give.
    const struct {
        const char* stored;
        PracticeDirection read;
    } cases[] = {{"englishToNZSL", PracticeDirection::englishToNZSL},
                 {"nzslToEnglish", PracticeDirection::nzslToEnglish},
                 {"EnglishToNZSL", PracticeDirection::nzslToEnglish},
                 {"sideways", PracticeDirection::nzslToEnglish}};
    for (const auto& c : cases) {
        defaults->set("practice.direction", c.stored);
        EXPECT_EQ(preferences.direction(), c.read) << c.stored;
    }
    preferences.setDirection(PracticeDirection::englishToNZSL);
    EXPECT_EQ(defaults->string("practice.direction"), "englishToNZSL");
}

TEST_F(PracticePreferencesTest, KeepsRecordingsAndTwoPreferenceValuesAgree) {
    // Two objects over one store. Each must see what the other wrote, so a getter has to go back
    // to the store and not keep an earlier result.
    PracticePreferences other{defaults};
    preferences.setKeepsRecordings(true);
    EXPECT_EQ(defaults->boolean("practice.keepsRecordings"), true);
    EXPECT_TRUE(other.keepsRecordings());
    other.setKeepsRecordings(false);
    EXPECT_FALSE(preferences.keepsRecordings());
}

TEST(PracticeDirection, RawValuesAndTraits) {
    EXPECT_EQ(practiceDirectionFromRawValue("nzslToEnglish"), PracticeDirection::nzslToEnglish);
    EXPECT_EQ(practiceDirectionFromRawValue("englishToNZSL"), PracticeDirection::englishToNZSL);
    // The parser reports unknown text as nullopt, whereas the preference getter replaces it with
    // the default.
    EXPECT_EQ(practiceDirectionFromRawValue("englishtonzsl"), std::nullopt);
    // The two traits are opposites: the direction that can be marked by machine does not record,
    // and the one that records cannot be marked that way.
    EXPECT_TRUE(canBeMarkedByMachine(PracticeDirection::nzslToEnglish));
    EXPECT_FALSE(canBeMarkedByMachine(PracticeDirection::englishToNZSL));
    EXPECT_FALSE(records(PracticeDirection::nzslToEnglish));
    EXPECT_TRUE(records(PracticeDirection::englishToNZSL));
    EXPECT_EQ(practice_direction::defaultDirection, PracticeDirection::nzslToEnglish);
}

}  // namespace
}  // namespace korvala::practice
