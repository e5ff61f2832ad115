#include "korvala/platform/Uuid.hpp"

#include <gtest/gtest.h>

using korvala::platform::Uuid;

TEST(Uuid, ReadsEitherCaseAndWritesUpperCase) {
    auto lower = Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    auto upper = Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
}

TEST(Uuid, RejectsOtherTexts) {
    for (const char* text :
         {"", "0A1B2C3D4E5F607182 93A4B5C6D7E8F9", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
          "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
          "0A1B2C3D_4E5F_6071_8293_A4B5C6D7E8F9"}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, RandomIdentifiersDifferAndRoundTrip) {
    auto a = Uuid::random();
    auto b = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(Uuid::parse(a.string()), a);
    EXPECT_TRUE(Uuid().isNil());
}
