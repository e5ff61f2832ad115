#include <gtest/gtest.h>

#include <string_view>

#include "korvala/platform/Hash.hpp"

namespace hash = korvala::platform::hash;

// Known answers: names on disk and journal marks made with these hashes must never change.
TEST(Hash, GivesTheKnownDigests) {
    EXPECT_EQ(hash::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash::sha256Hex(std::string_view("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138")
        << "bytes after a NUL count";
    static_assert(hash::fnv1a32("") == 2166136261u);
    static_assert(hash::fnv1a32("a") == 0xe40c292cu);
    static_assert(hash::fnv1a64("") == 14695981039346656037ull);
    static_assert(hash::fnv1a64("a") == 0xaf63dc4c8601ec8cull);
    // A byte above 127 is taken as unsigned, as the hashes it replaced took it.
    EXPECT_EQ(hash::fnv1a32("\xff"), 0x7a0b824eu);
}
