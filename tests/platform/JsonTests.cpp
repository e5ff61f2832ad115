/*
 * Checks that the nesting limit holds both in jsonNestsWithin, which only measures depth, and in
 * parseJson, which gives a discarded value for text that is too deep or malformed.
 */
#include "korvala/platform/Json.hpp"

#include <gtest/gtest.h>

#include <string>

using korvala::platform::jsonMaxDepth;
using korvala::platform::jsonNestsWithin;
using korvala::platform::parseJson;

namespace {

// Depth 2 gives "[[]]", so the text is valid JSON at any depth above zero.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(Json, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    // The two flags differ only for "{", which is shallow enough but not JSON. An object around
    // nested(jsonMaxDepth - 1) lands exactly on the limit. Leading closers must not push the count
    // below zero, or four of them would hide four levels.
    const struct {
        const char* name;
        std::string text;
        bool within;
        bool parses;
    } cases[] = {
        {"at the limit", nested(jsonMaxDepth), true, true},
        {"one beyond", nested(jsonMaxDepth + 1), false, false},
        {"a million deep", nested(1'000'000), false, false},
        {"objects count too", R"({"a":)" + nested(jsonMaxDepth - 1) + "}", true, true},
        {"objects beyond", R"({"a":)" + nested(jsonMaxDepth) + "}", false, false},
        {"brackets inside a string", "\"" + std::string(1000, '[') + "\"", true, true},
        {"an escaped quote stays in the string", "[\"\\\"" + std::string(1000, '{') + "\"]", true,
         true},
        {"siblings are not deeper",
         "[" + nested(jsonMaxDepth - 1) + "," + nested(jsonMaxDepth - 1) + "]", true, true},
        {"closers first give no credit", "]]]]" + nested(jsonMaxDepth + 1), false, false},
        {"not JSON", "{", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonNestsWithin(c.text), c.within) << c.name;
        EXPECT_EQ(!parseJson(c.text).is_discarded(), c.parses) << c.name;
    }
    // A limit passed in replaces the default for both functions.
    EXPECT_FALSE(jsonNestsWithin(nested(17), 16));
    EXPECT_TRUE(parseJson(nested(17), 16).is_discarded());
}
