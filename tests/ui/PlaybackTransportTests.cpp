/*
 * Drives a playback transport through its setters and its slower, faster and step calls, and
 * checks both the state it ends in and the signals it sends. A recorder connected to the four
 * change signals lists them by name in firing order, so a test can compare the whole sequence and
 * also catch a signal that should not have come. Where a starting rate is needed it is set before
 * anything is connected, which keeps that change out of the list.
 */
#include "korvala/ui/playback/PlaybackTransport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using korvala::ui::PlaybackTransport;
using Step = PlaybackTransport::Step;

namespace {

// Records every signal of a transport, in the order it fires.
struct Recorder {
    // The connections hold a pointer to this recorder, so it has to stay in place while the
    // transport can still signal. Tests clear the list between calls to look at one call alone.
    std::vector<std::string> events;
    explicit Recorder(PlaybackTransport& t) {
        QObject::connect(&t, &PlaybackTransport::rateChanged, [this] { events.push_back("rate"); });
        QObject::connect(&t, &PlaybackTransport::isPlayingChanged,
                         [this] { events.push_back("isPlaying"); });
        QObject::connect(&t, &PlaybackTransport::isMirroredChanged,
                         [this] { events.push_back("isMirrored"); });
        QObject::connect(&t, &PlaybackTransport::stepChanged, [this] { events.push_back("step"); });
    }
};

using Events = std::vector<std::string>;

}  // namespace

TEST(PlaybackTransport, StartsPlayingAtFullSpeedUnmirroredWithNoStep) {
    const PlaybackTransport t;
    EXPECT_EQ(t.rate(), 1.0F);
    EXPECT_TRUE(t.isPlaying());
    EXPECT_FALSE(t.isMirrored());
    // The first number counts requests and the second is the argument given, so a count of 0 means
    // that nobody has stepped yet.
    EXPECT_EQ(t.step(), (Step{0, 0}));
    EXPECT_EQ(PlaybackTransport::speeds, (std::array<float, 4>{0.25F, 0.5F, 0.75F, 1.0F}));
}

TEST(PlaybackTransport, SlowerAndFasterMoveOneEntryAndStopAtTheEndsOrOffTheList) {
    struct Case {
        float from;
        void (PlaybackTransport::*op)();
        float to;
    };
    // The last four rows are rates off the list. 0.3 is not moved to 0.25 or 0.5, and 0.7501 is
    // not taken for 0.75, so the match is exact.
    const Case cases[] = {
        {0.25F, &PlaybackTransport::faster, 0.5F}, {0.5F, &PlaybackTransport::faster, 0.75F},
        {0.75F, &PlaybackTransport::faster, 1.0F}, {1.0F, &PlaybackTransport::faster, 1.0F},
        {1.0F, &PlaybackTransport::slower, 0.75F}, {0.75F, &PlaybackTransport::slower, 0.5F},
        {0.5F, &PlaybackTransport::slower, 0.25F}, {0.25F, &PlaybackTransport::slower, 0.25F},
        {0.3F, &PlaybackTransport::slower, 0.3F},  {0.3F, &PlaybackTransport::faster, 0.3F},
        {1.5F, &PlaybackTransport::slower, 1.5F},  {0.7501F, &PlaybackTransport::faster, 0.7501F},
    };
    for (const auto& c : cases) {
        PlaybackTransport t;
        t.setRate(c.from);
        const Recorder r(t);
        (t.*c.op)();
        EXPECT_EQ(t.rate(), c.to) << "from " << c.from;
        EXPECT_EQ(r.events, c.to == c.from ? Events{} : Events{"rate"}) << "from " << c.from;
    }
}

TEST(PlaybackTransport, WalksTheWholeListUpAndBackDown) {
    PlaybackTransport t;
    t.setRate(0.25F);
    std::vector<float> seen;
    // Reading the rate inside the handler also shows that the new value is in place before the
    // signal goes out.
    QObject::connect(&t, &PlaybackTransport::rateChanged, [&] { seen.push_back(t.rate()); });
    // Three moves cover the list, so the fourth call each way meets the end and must add nothing:
    // eight calls, six entries.
    for (int i = 0; i < 4; ++i)
        t.faster();
    for (int i = 0; i < 4; ++i)
        t.slower();
    EXPECT_EQ(seen, (std::vector<float>{0.5F, 0.75F, 1.0F, 0.75F, 0.5F, 0.25F}));
}

TEST(PlaybackTransport, StepPausesFirstThenPublishesANewSerialEveryTime) {
    PlaybackTransport t;
    Recorder r(t);
    // Starts true, so it can only turn false if the handler ran and found the transport already
    // paused.
    bool playingWhenStepped = true;
    QObject::connect(&t, &PlaybackTransport::stepChanged,
                     [&] { playingWhenStepped = t.isPlaying(); });

    t.step(1);
    EXPECT_EQ(r.events, (Events{"isPlaying", "step"}));
    EXPECT_FALSE(playingWhenStepped);
    EXPECT_EQ(t.step(), (Step{1, 1}));

    r.events.clear();
    t.step(1);  // the same request again is still a request
    EXPECT_EQ(r.events, (Events{"step"}));
    EXPECT_EQ(t.step(), (Step{2, 1}));

    r.events.clear();
    t.step(0);
    EXPECT_EQ(r.events, (Events{"step"}));
    EXPECT_EQ(t.step(), (Step{3, 0}));

    t.step(-1);
    EXPECT_EQ(t.step(), (Step{4, -1}));
    EXPECT_FALSE(t.isPlaying()) << "stepping leaves the transport paused";
}

TEST(PlaybackTransport, SettersPublishOnlyRealChanges) {
    PlaybackTransport t;
    // Of the nine calls below, five repeat the current value, two of them the starting one, and
    // leave no event.
    const Recorder r(t);
    t.setMirrored(true);
    t.setMirrored(true);
    t.setPlaying(true);
    t.setRate(1.0F);
    t.setPlaying(false);
    t.setPlaying(false);
    t.setRate(0.3F);
    t.setRate(0.3F);
    t.setMirrored(false);
    EXPECT_EQ(r.events, (Events{"isMirrored", "isPlaying", "rate", "isMirrored"}));
    EXPECT_EQ(t.rate(), 0.3F);
}
