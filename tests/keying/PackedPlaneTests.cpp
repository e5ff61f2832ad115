#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PackedPlane.hpp"

using korvala::keying::detail::packPlane;
using korvala::keying::detail::unpackPlane;

namespace {

struct PlaneCase {
    std::string name;
    std::vector<std::uint8_t> plane;
};

std::vector<PlaneCase> planes() {
    std::vector<PlaneCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {7}});
    cases.push_back({"all wall", std::vector<std::uint8_t>(1280 * 720, 0)});
    // A matte: wall, a soft edge, signer, a soft edge, wall, row after row.
    std::vector<std::uint8_t> matte;
    for (int y = 0; y < 72; ++y) {
        matte.insert(matte.end(), 40 + y, 0);
        for (int s = 1; s < 6; ++s)
            matte.push_back(static_cast<std::uint8_t>(s * 42));
        matte.insert(matte.end(), 30, 255);
        for (int s = 5; s > 0; --s)
            matte.push_back(static_cast<std::uint8_t>(s * 42 + y));
        matte.insert(matte.end(), 128 - 40 - y - 40 + 72, 0);
    }
    cases.push_back({"matte", matte});
    // Runs just shorter and just longer than the shortest kept as a run, and one that crosses
    // every length the length bytes change at.
    std::vector<std::uint8_t> runs;
    for (std::size_t length : {1, 2, 7, 8, 9, 127, 128, 129, 16383, 16384, 16385})
        runs.insert(runs.end(), length, static_cast<std::uint8_t>(length % 251));
    cases.push_back({"runs of every length", runs});
    std::vector<std::uint8_t> noise(100'003);
    std::mt19937 random(47);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    cases.push_back({"noise", noise});
    return cases;
}

}  // namespace

TEST(PackedPlane, EveryPlaneUnpacksToItself) {
    std::vector<std::uint8_t> room;
    for (const auto& [name, plane] : planes()) {
        packPlane(plane.data(), plane.size(), room);
        std::vector<std::uint8_t> back(plane.size(), 99);
        EXPECT_TRUE(unpackPlane(room, back.data(), back.size())) << name;
        EXPECT_EQ(back, plane) << name;
        // Noise gains nothing, and loses almost nothing.
        EXPECT_LE(room.size(), plane.size() + plane.size() / 64 + 16) << name;
    }
    // A matte's long runs pack to a small part of the plane.
    const std::vector<std::uint8_t> wall(1280 * 720, 0);
    packPlane(wall.data(), wall.size(), room);
    EXPECT_LT(room.size(), 16u);
}

TEST(PackedPlane, BytesThatDoNotPackThePlaneAreRefused) {
    std::vector<std::uint8_t> plane(5000, 255);
    plane[2500] = 3;
    std::vector<std::uint8_t> packed;
    packPlane(plane.data(), plane.size(), packed);
    std::vector<std::uint8_t> back(plane.size());

    // For a smaller or a larger plane than the one packed.
    EXPECT_FALSE(unpackPlane(packed, back.data(), back.size() - 1));
    std::vector<std::uint8_t> larger(plane.size() + 1);
    EXPECT_FALSE(unpackPlane(packed, larger.data(), larger.size()));
    // Cut short, or with an unknown kind of piece.
    for (std::size_t cut = 1; cut < packed.size(); ++cut) {
        const std::vector<std::uint8_t> shorter(packed.begin(),
                                                packed.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(unpackPlane(shorter, back.data(), back.size())) << cut;
    }
    std::vector<std::uint8_t> unknown = packed;
    unknown[0] = 9;
    EXPECT_FALSE(unpackPlane(unknown, back.data(), back.size()));
    // A length that runs on past any size.
    const std::vector<std::uint8_t> endless(12, 0xFF);
    EXPECT_FALSE(unpackPlane(endless, back.data(), back.size()));
}
