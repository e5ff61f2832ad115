/*
 * Exercises a holder of published values, two optional ones and two object pointers, mostly by
 * counting its change signals. The signal tests connect a counter first, then publish and read it
 * step by step, so the expected numbers are running totals and an added step shifts the later
 * ones. The pointer test also uses the end of a block to destroy an object that is still
 * published.
 */
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

using namespace korvala::ui;

namespace {

// The counter is shared between the caller and the connected lambda, so it lives as long as either
// needs it. The lambda takes no parameters, so it fits a signal whatever its arguments are.
template <typename Signal>
std::shared_ptr<int> count(FocusedValues& values, Signal signal) {
    auto n = std::make_shared<int>(0);
    QObject::connect(&values, signal, [n] { ++*n; });
    return n;
}

FocusedSign kia() {
    return FocusedSign{7, "hello", "kia ora", "hello.png", false};
}

}  // namespace

TEST(FocusedSign, EveryFieldTakesPartInEqualityAndHashing) {
    auto favourite = kia();
    favourite.isFavourite = true;
    auto bare = FocusedSign{7, "hello", std::nullopt, std::nullopt, false};
    auto other = kia();
    other.id = 8;
    const std::unordered_set<FocusedSign> set{kia(), favourite, bare, other, kia()};
    // Five insertions leave four elements: the second kia() equals the first, while the others
    // differ in isFavourite, in the two optional fields or in id.
    EXPECT_EQ(set.size(), 4U);
    EXPECT_NE(kia(), favourite);
    EXPECT_FALSE(bare.maoriGloss || bare.pictureName);
}

TEST(FocusedValues, StartsWithNothingPublished) {
    const FocusedValues values;
    EXPECT_FALSE(values.focusedSign());
    EXPECT_FALSE(values.retakeChallenge());
    EXPECT_EQ(values.studyTransport(), nullptr);
    EXPECT_EQ(values.browsingRouter(), nullptr);
}

TEST(FocusedValues, FocusedSignSignalsOnlyOnARealChange) {
    FocusedValues values;
    auto n = count(values, &FocusedValues::focusedSignChanged);
    values.setFocusedSign(std::nullopt);
    EXPECT_EQ(*n, 0);
    values.setFocusedSign(kia());
    values.setFocusedSign(kia());
    EXPECT_EQ(*n, 1);
    auto saved = kia();
    saved.isFavourite = true;
    values.setFocusedSign(saved);  // saving the sign replaces the snapshot
    EXPECT_EQ(*n, 2);
    EXPECT_TRUE(values.focusedSign()->isFavourite);
    values.setFocusedSign(std::nullopt);
    EXPECT_EQ(*n, 3);
    EXPECT_FALSE(values.focusedSign());
}

TEST(FocusedValues, RetakeChallengeCallsThePublishersAction) {
    FocusedValues values;
    auto n = count(values, &FocusedValues::retakeChallengeChanged);
    values.setRetakeChallenge(std::nullopt);
    EXPECT_EQ(*n, 0);
    int asked = 0;
    values.setRetakeChallenge(RetakeChallenge{[&] { ++asked; }});
    EXPECT_EQ(*n, 1);
    values.retakeChallenge()->ask();
    EXPECT_EQ(asked, 1);
    // The first clear is a change and takes the total from 1 to 2; the second finds nothing
    // published and stays silent.
    values.setRetakeChallenge(std::nullopt);
    values.setRetakeChallenge(std::nullopt);
    EXPECT_EQ(*n, 2);
}

TEST(FocusedValues, ObjectsSignalOnChangeAndClearWhenDestroyed) {
    FocusedValues values;
    auto transports = count(values, &FocusedValues::studyTransportChanged);
    auto routers = count(values, &FocusedValues::browsingRouterChanged);
    // Declared outside the block so that it outlives the transport it replaces.
    PlaybackTransport kept;
    {
        PlaybackTransport transport;
        Router router(false);
        values.setStudyTransport(&transport);
        values.setStudyTransport(&transport);
        values.setBrowsingRouter(&router);
        EXPECT_EQ(values.studyTransport(), &transport);
        EXPECT_EQ(values.browsingRouter(), &router);
        EXPECT_EQ(*transports, 1);
        EXPECT_EQ(*routers, 1);
        // Replacing transport before the block ends is what keeps its destruction from clearing
        // the pointer or raising a third signal.
        values.setStudyTransport(&kept);
        EXPECT_EQ(*transports, 2);
    }
    // The router went away while published; the replaced transport did not count.
    EXPECT_EQ(values.browsingRouter(), nullptr);
    EXPECT_EQ(*routers, 2);
    EXPECT_EQ(values.studyTransport(), &kept);
    EXPECT_EQ(*transports, 2);
    values.setStudyTransport(nullptr);
    EXPECT_EQ(*transports, 3);
}
