/*
 * Pins down the small value types around recording, mostly with tables: the policy's shape check
 * and defaults, the conversion between text and enum values, the flags that follow from an
 * authorisation state, and the equality of errors and clips. It needs no camera and no files; the
 * clip paths are merely compared. A changed default or spelling is meant to fail here first.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "korvala/media/CaptureClip.hpp"
#include "korvala/media/CaptureMirroring.hpp"
#include "korvala/media/RecordingPolicy.hpp"
#include "korvala/media/SignRecordingAuthorisation.hpp"
#include "korvala/media/SignRecordingError.hpp"

using namespace korvala::media;
using Auth = SignRecordingAuthorisation;

TEST(RecordingPolicy, RightShapeTable) {
    struct Case {
        int width, height;
        bool expected;
    };
    // The match with 4:3 is not exact: 1760x1328 passes although 1760 * 3 is 5280 and 1328 * 4 is
    // 5312, about 0.6 percent apart. 1280x720, at 1.78 to 1, is too wide. A zero or negative side
    // is refused whatever the other side is.
    const Case cases[] = {
        {640, 480, true},    {1024, 768, true},  {1440, 1080, true}, {1920, 1440, true},
        {1920, 1080, false}, {1280, 720, false}, {1760, 1328, true}, {640, 0, false},
        {0, 0, false},       {640, -480, false}, {4, 3, true},       {-640, 480, false},
    };
    const auto& policy = RecordingPolicy::defaultPolicy();
    for (const auto& c : cases) {
        EXPECT_EQ(policy.isRightShape(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(RecordingPolicy, DefaultValues) {
    RecordingPolicy built(3, std::chrono::seconds(15), 125'829'120,
                          RecordingPolicy::Shape::landscapeFourThree, 1920,
                          RecordingPolicy::Camera::front);
    EXPECT_EQ(RecordingPolicy::defaultPolicy(), built);
    // The limit counts in units of 1,048,576 bytes: 120 of them make the 125,829,120 given above.
    EXPECT_EQ(RecordingPolicy::defaultPolicy().maximumBytes, 120LL * 1'048'576);
    EXPECT_FALSE(RecordingPolicy::defaultPolicy().capturesAudio);
    // Changing one field of a copy is enough to show that the width limit takes part in the
    // comparison.
    RecordingPolicy other = built;
    other.maximumWidth = 1280;
    EXPECT_NE(other, built);
    EXPECT_TRUE(CaptureMirroring::preview);
    EXPECT_FALSE(CaptureMirroring::file);
}

TEST(RecordingVocabulary, TextConversions) {
    EXPECT_EQ(signRecordingAuthorisation("noCamera"), Auth::noCamera);
    // Near misses in case, length and spacing: the text has to match exactly, with no trimming or
    // case folding.
    for (const char* text : {"nocamera", "NoCamera", "", "camera", " noCamera"}) {
        EXPECT_FALSE(signRecordingAuthorisation(text).has_value()) << text;
    }
    // Each listed state must survive the trip to text and back, so a new state needs both
    // directions.
    for (Auth state : allSignRecordingAuthorisations) {
        EXPECT_EQ(signRecordingAuthorisation(rawValue(state)), state);
    }
    // The first and last entries are fixed, so code that relies on the order of the list notices a
    // reshuffle.
    EXPECT_EQ(allSignRecordingAuthorisations.front(), Auth::notAsked);
    EXPECT_EQ(allSignRecordingAuthorisations.back(), Auth::noCamera);
    EXPECT_EQ(recordingCamera("back"), RecordingPolicy::Camera::back);
    EXPECT_FALSE(recordingCamera("Back").has_value());
    EXPECT_EQ(recordingShape("landscapeFourThree"), RecordingPolicy::Shape::landscapeFourThree);
    EXPECT_FALSE(recordingShape("portrait").has_value());
    // The hash is that of the state's text, not of the enum's number, so reordering the
    // enumerators leaves it unchanged.
    EXPECT_EQ(std::hash<Auth>{}(Auth::denied), std::hash<std::string_view>{}("denied"));
}

TEST(RecordingVocabulary, DerivedFlags) {
    struct Case {
        Auth state;
        bool worthAsking, canRecord, settingsHelp;
    };
    // No state sets more than one flag. Restricted sets none, unlike denied, because there the
    // settings would not help; noCamera sets none either.
    const Case cases[] = {
        {Auth::notAsked, true, false, false},  {Auth::allowed, false, true, false},
        {Auth::denied, false, false, true},    {Auth::restricted, false, false, false},
        {Auth::noCamera, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWorthAsking(c.state), c.worthAsking) << rawValue(c.state);
        EXPECT_EQ(canRecord(c.state), c.canRecord) << rawValue(c.state);
        EXPECT_EQ(settingsWouldHelp(c.state), c.settingsHelp) << rawValue(c.state);
    }
}

TEST(RecordingVocabulary, ErrorEquality) {
    EXPECT_EQ(SignRecordingError::failed("x"), SignRecordingError::failed("x"));
    EXPECT_NE(SignRecordingError::failed("x"), SignRecordingError::failed("y"));
    // The kind of error is the same, so the state it carries must count towards equality.
    EXPECT_NE(SignRecordingError::notPermitted(Auth::denied),
              SignRecordingError::notPermitted(Auth::restricted));
    EXPECT_EQ(SignRecordingError::noCamera(), SignRecordingError::noCamera());
    // These two sound alike but are different kinds of error, and code that handles one must not
    // match the other.
    EXPECT_NE(SignRecordingError::noCamera(), SignRecordingError::notPermitted(Auth::noCamera));
    EXPECT_EQ(SignRecordingError::failed("x").message(), "x");
    EXPECT_EQ(CaptureClip("/a.mov", std::chrono::seconds(2)),
              CaptureClip("/a.mov", std::chrono::seconds(2)));
    EXPECT_NE(CaptureClip("/a.mov", std::chrono::seconds(2)),
              CaptureClip("/b.mov", std::chrono::seconds(2)));
}
