/*
 * Checks the plain values behind keying: the shared starting settings, the conversion of enums to
 * raw strings and back, equality of settings and calibrations, and the letter summary of the
 * refinement switches. The tests read the shared settings as a copy and change only that kind of
 * copy. Text that matches no enum value gives an empty result, not a fallback.
 */
#include <gtest/gtest.h>

#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeySettings.hpp"

using namespace korvala::keying;

TEST(KeySettings, DefaultsAreTheSharedStartingValues) {
    const KeySettings settings = KeyParameters::shared().state();
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.method, KeySettings::Method::plate);
    EXPECT_EQ(settings.display, KeySettings::Display::result);
    EXPECT_EQ(settings.backdrop, KeySettings::Backdrop::clear);
    EXPECT_EQ(settings.thresholdScale, 1.25);
    EXPECT_EQ(settings.upscale, Upscale::off);
    EXPECT_EQ(settings.matteSmoothing, 4.0);
    EXPECT_EQ(settings.softnessScale, 1.0);
    // Initialised by position, so this also pins the field order: swapping thresholdScale and
    // matteSmoothing, both numbers, would still compile but fail the comparison below, with 1.25
    // landing where 4.0 is expected.
    const KeySettings built{true,
                            KeySettings::Method::plate,
                            KeySettings::Display::result,
                            KeySettings::Backdrop::clear,
                            1.25,
                            Upscale::off,
                            4.0,
                            1.0};
    EXPECT_EQ(built, settings);
    KeySettings other = built;
    other.softnessScale = 1.5;
    EXPECT_NE(other, settings);
}

TEST(KeySettings, RawValuesRoundTripExactly) {
    for (auto method : KeySettings::allMethods)
        EXPECT_EQ(methodFromRaw(rawValue(method)), method);
    for (auto display : KeySettings::allDisplays)
        EXPECT_EQ(displayFromRaw(rawValue(display)), display);
    for (auto backdrop : KeySettings::allBackdrops) {
        EXPECT_EQ(backdropFromRaw(rawValue(backdrop)), backdrop);
    }
    for (auto mode : allUpscales)
        EXPECT_EQ(upscaleFromRaw(rawValue(mode)), mode);

    EXPECT_EQ(rawValue(KeySettings::Method::plateUnfilled), "plateUnfilled");
    EXPECT_EQ(methodFromRaw("plate"), KeySettings::Method::plate);
    // The same text is valid for two enums; the function called decides which of them it names.
    EXPECT_EQ(displayFromRaw("plate"), KeySettings::Display::plate);
    struct Case {
        const char* raw;
    };
    // Parsing is exact, with no case folding or trimming: a capital, an empty string and a
    // trailing space each give no value.
    for (const Case c : {Case{"Plate"}, Case{""}, Case{"plate "}}) {
        EXPECT_FALSE(methodFromRaw(c.raw)) << c.raw;
        EXPECT_FALSE(displayFromRaw(c.raw)) << c.raw;
    }
    EXPECT_FALSE(upscaleFromRaw("Steady"));
    EXPECT_EQ(backdropFromRaw("gradient"), KeySettings::Backdrop::gradient);
    EXPECT_EQ(sourceFromRaw("bootstrap"), KeyCalibration::Source::bootstrap);
    EXPECT_FALSE(sourceFromRaw("foreground"));
}

TEST(KeySettings, CalibrationsCompareEveryField) {
    KeyCalibration a{KeyCalibration::Source::subject, 0.5f, 0.02f, 0.1f, 0.01f, 40};
    KeyCalibration b = a;
    EXPECT_EQ(a, b);
    b.milliseconds = 41;
    EXPECT_NE(a, b);
    KeyCalibration fallback;
    EXPECT_EQ(fallback.lumaWeight, 1.0f);
    // The literals are floats on purpose: 0.05 as a double differs from the nearest float, so
    // comparing with it would fail.
    EXPECT_EQ(fallback.threshold, 0.05f);
    EXPECT_EQ(fallback.softness, 0.05f);
    EXPECT_EQ(fallback.signerAtRisk, 1.0f);
}

TEST(KeyRefinements, SwitchesDescribeTheirLetters) {
    struct Case {
        KeyRefinements::Switches switches;
        const char* text;
    };
    // Letters come out in field order, one for each switch that is on: first and fourth on give
    // "ds". The default leaves only the second, c, off, hence "dgs".
    const Case cases[] = {
        {{}, "dgs"},
        {{true, true, true, true}, "dcgs"},
        {{false, false, false, false}, ""},
        {{false, true, false, false}, "c"},
        {{true, false, false, true}, "ds"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.switches.description(), c.text);
    EXPECT_EQ(KeyRefinements::switches(), KeyRefinements::Switches{});
    KeyRefinements::Switches one;
    one.guidedFilter = false;
    EXPECT_NE(one, KeyRefinements::Switches{});
}
