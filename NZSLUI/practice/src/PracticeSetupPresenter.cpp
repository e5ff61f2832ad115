/*
 * Works out what the setup page shows as plain values, without touching a widget.
 * PracticeSetupInputs::of() takes what matters from the model, and practiceSetupState() turns it
 * into texts and flags that depend on those inputs and the locale. fallbackDirection() separately
 * decides whether a stored direction has to give way.
 */
#include "korvala/ui/practice/PracticeSetupPresenter.hpp"

#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/practice/SignCaptureModel.hpp"

namespace korvala::ui {

using media::SignRecordingAuthorisation;
using practice::PracticeDirection;
using practice::ScorerName;

PracticeSetupInputs PracticeSetupInputs::of(const PracticeModel& model) {
    PracticeSetupInputs inputs;
    inputs.sessionLength = model.sessionLength();
    inputs.availableCount = model.availableCount();
    // Compares the topic the pool was loaded for with the topic now chosen. They differ between a
    // new choice and the end of its load.
    inputs.poolIsCurrent = model.loadedTopic() == model.topic();
    inputs.direction = model.direction();
    inputs.canRecord = model.canRecord();
    inputs.cameraAuthorisation = model.cameraAuthorisation();
    inputs.savedRecordingsExist = model.savedRecordingsExist();
    inputs.scorerName = model.scorerName();
    inputs.scorerNotice = model.scorerNotice();
    return inputs;
}

PracticeSetupState practiceSetupState(const PracticeSetupInputs& inputs,
                                      const std::string& locale) {
    PracticeSetupState state;
    // A pool loaded for another topic describes nothing the learner chose: while the chosen
    // topic's pool is on its way there is nothing to draw from yet.
    const int available = inputs.poolIsCurrent ? inputs.availableCount : 0;
    // A session cannot be longer than its pool: a length of 10 with 4 available gives 4, and with
    // 30 available gives 10. With none available the title keeps the chosen length while the
    // button is disabled.
    const int count =
        available >= 1 ? std::min(inputs.sessionLength, available) : inputs.sessionLength;
    state.startTitle = countText(QStringLiteral("Start %lld sentences"), count, locale);
    state.startEnabled = available >= 1;
    if (available >= 1)
        state.countLine =
            countText(QStringLiteral("%lld sentences to draw from."), available, locale);

    // For the other direction these fields keep their defaults.
    if (inputs.direction == PracticeDirection::englishToNZSL) {
        state.showsRecordingBlock = true;
        // The switch stays in view but cannot be used without recording.
        state.keepSwitchEnabled = inputs.canRecord;
        if (inputs.cameraAuthorisation) {
            switch (*inputs.cameraAuthorisation) {
                case SignRecordingAuthorisation::denied:
                case SignRecordingAuthorisation::restricted:
                case SignRecordingAuthorisation::noCamera:
                    state.cameraExplanation =
                        SignCaptureModel::message(*inputs.cameraAuthorisation);
                    break;
                // Neither state stands in the way of recording, so no explanation is given.
                case SignRecordingAuthorisation::notAsked:
                case SignRecordingAuthorisation::allowed:
                    break;
            }
        }
        state.showsSavedRecordingsLink = inputs.savedRecordingsExist;
    }

    switch (inputs.scorerName) {
        case ScorerName::remote:
            state.markingNote = MarkingNoteText{"key", localised("Scored using your own API key.")};
            break;
        case ScorerName::selfAssessment:
            state.markingNote = MarkingNoteText{
                "person",
                inputs.scorerNotice
                    ? *inputs.scorerNotice
                    : localised("You will mark your own answers against the translation.")};
            break;
        // No note is set, and the page hides its row.
        case ScorerName::onDevice:
        case ScorerName::hosted:
            break;
    }
    return state;
}

// An empty result means the stored direction can stay. Only signing with no means of recording is
// changed.
std::optional<PracticeDirection> fallbackDirection(PracticeDirection stored, bool canRecord) {
    if (stored == PracticeDirection::englishToNZSL && !canRecord)
        return PracticeDirection::nzslToEnglish;
    return std::nullopt;
}

}  // namespace korvala::ui
