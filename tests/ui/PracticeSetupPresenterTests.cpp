// The setup page's state as tables: the start button's number and availability with the count
// line (a pool of another topic counts as nothing), the note on how answers are marked, the
// recording block under each camera state, and the fallback to watching without a camera.
#include <gtest/gtest.h>

#include "korvala/ui/practice/PracticeSetupPresenter.hpp"

using namespace korvala;
using media::SignRecordingAuthorisation;
using practice::PracticeDirection;
using practice::ScorerName;
using ui::PracticeSetupInputs;
using ui::practiceSetupState;

namespace {

PracticeSetupInputs pool(int sessionLength, int available, bool current = true) {
    PracticeSetupInputs inputs;
    inputs.sessionLength = sessionLength;
    inputs.availableCount = available;
    inputs.poolIsCurrent = current;
    return inputs;
}

TEST(PracticeSetupPresenter, StartCountAndCountLineFollowTheCurrentPool) {
    struct Case {
        const char* name;
        PracticeSetupInputs inputs;
        const char* start;
        bool enabled;
        std::optional<const char*> countLine;
    };
    const std::vector<Case> cases{
        {"fewer than chosen", pool(10, 3), "Start 3 sentences", true, "3 sentences to draw from."},
        {"more than chosen", pool(10, 20), "Start 10 sentences", true,
         "20 sentences to draw from."},
        {"exactly one", pool(5, 1), "Start 1 sentence", true, "1 sentence to draw from."},
        {"grouped digits", pool(20, 1234), "Start 20 sentences", true,
         "1,234 sentences to draw from."},
        {"empty pool", pool(20, 0), "Start 20 sentences", false, std::nullopt},
        // The learner chose another topic and its pool is on its way: the old one's count must
        // neither show nor start a session.
        {"pool of another topic", pool(10, 12, false), "Start 10 sentences", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto state = practiceSetupState(c.inputs, "en_NZ");
        EXPECT_EQ(state.startTitle, QString::fromUtf8(c.start)) << c.name;
        EXPECT_EQ(state.startEnabled, c.enabled) << c.name;
        EXPECT_EQ(state.countLine,
                  c.countLine ? std::optional(QString::fromUtf8(*c.countLine)) : std::nullopt)
            << c.name;
    }
}

TEST(PracticeSetupPresenter, MarkingNoteNamesWhoMarks) {
    const QString downloading = QStringLiteral(
        "The on-device model is still downloading. Until it is ready, you will mark your own "
        "answers.");
    struct Case {
        ScorerName scorer;
        std::optional<QString> notice;
        std::optional<ui::MarkingNoteText> note;
    };
    const std::vector<Case> cases{
        {ScorerName::remote, std::nullopt,
         ui::MarkingNoteText{"key", QStringLiteral("Scored using your own API key.")}},
        {ScorerName::selfAssessment, downloading, ui::MarkingNoteText{"person", downloading}},
        {ScorerName::selfAssessment, std::nullopt,
         ui::MarkingNoteText{"person", QStringLiteral("You will mark your own answers against the "
                                                      "translation.")}},
        {ScorerName::onDevice, std::nullopt, std::nullopt},
        {ScorerName::hosted, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto inputs = pool(10, 4);
        inputs.scorerName = c.scorer;
        inputs.scorerNotice = c.notice;
        EXPECT_EQ(practiceSetupState(inputs, "en_NZ").markingNote, c.note)
            << static_cast<int>(c.scorer);
    }
}

TEST(PracticeSetupPresenter, RecordingBlockFollowsTheDirectionAndTheCamera) {
    struct Case {
        PracticeDirection direction;
        std::optional<SignRecordingAuthorisation> camera;
        bool canRecord;
        bool block, keepEnabled;
        std::optional<const char*> explanation;
    };
    using A = SignRecordingAuthorisation;
    const std::vector<Case> cases{
        {PracticeDirection::nzslToEnglish, A::denied, true, false, false, std::nullopt},
        {PracticeDirection::englishToNZSL, A::allowed, true, true, true, std::nullopt},
        {PracticeDirection::englishToNZSL, A::notAsked, true, true, true, std::nullopt},
        // A refused camera can still be asked: the switch stays usable.
        {PracticeDirection::englishToNZSL, A::denied, true, true, true,
         "Korvala cannot use the camera, so it cannot record you. You can turn it on in "
         "Settings."},
        {PracticeDirection::englishToNZSL, A::restricted, false, true, false,
         "Camera use is switched off for this device, so recording is not available."},
        {PracticeDirection::englishToNZSL, A::noCamera, false, true, false,
         "This device has no camera, so recording is not available."},
        {PracticeDirection::englishToNZSL, std::nullopt, false, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto inputs = pool(10, 4);
        inputs.direction = c.direction;
        inputs.cameraAuthorisation = c.camera;
        inputs.canRecord = c.canRecord;
        inputs.savedRecordingsExist = true;
        const auto state = practiceSetupState(inputs, "en_NZ");
        const auto name = static_cast<int>(c.camera.value_or(A::notAsked));
        EXPECT_EQ(state.showsRecordingBlock, c.block) << name;
        EXPECT_EQ(state.keepSwitchEnabled, c.keepEnabled) << name;
        EXPECT_EQ(state.showsSavedRecordingsLink, c.block) << name;
        EXPECT_EQ(state.cameraExplanation,
                  c.explanation ? std::optional(QString::fromUtf8(*c.explanation)) : std::nullopt)
            << name;
    }
}

TEST(PracticeSetupPresenter, WithoutACameraSigningFallsBackToWatching) {
    EXPECT_EQ(ui::fallbackDirection(PracticeDirection::englishToNZSL, false),
              PracticeDirection::nzslToEnglish);
    EXPECT_EQ(ui::fallbackDirection(PracticeDirection::englishToNZSL, true), std::nullopt);
    EXPECT_EQ(ui::fallbackDirection(PracticeDirection::nzslToEnglish, false), std::nullopt);
}

}  // namespace
