#pragma once
// What the practice setup page shows, worked out from the practice model alone: the start
// button's number and whether it is offered, the count line, the recording block, the note on
// how answers will be marked, and the direction the page falls back to without a camera. The
// pool counts only once it was loaded for the topic now chosen, so that a change of topic never
// starts a session of the old one. QtCore only.
#include <QString>
#include <optional>
#include <string>

#include "korvala/media/SignRecording.hpp"
#include "korvala/practice/PracticeDirection.hpp"
#include "korvala/practice/ScorerName.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

class PracticeModel;

/// The inputs of the setup page, as the model holds them.
struct PracticeSetupInputs {
    int sessionLength = 10;
    int availableCount = 0;
    /// The pool was loaded for the topic now chosen.
    bool poolIsCurrent = false;
    practice::PracticeDirection direction = practice::PracticeDirection::nzslToEnglish;
    bool canRecord = false;
    std::optional<media::SignRecordingAuthorisation> cameraAuthorisation;
    bool savedRecordingsExist = false;
    practice::ScorerName scorerName = practice::ScorerName::selfAssessment;
    std::optional<QString> scorerNotice;

    static PracticeSetupInputs of(const PracticeModel& model);
};

/// The note beside the start button on how answers will be marked.
struct MarkingNoteText {
    std::string symbol;  ///< "key" or "person"
    QString text;
    friend bool operator==(const MarkingNoteText&, const MarkingNoteText&) = default;
};

struct PracticeSetupState {
    QString startTitle;  ///< "Start 10 sentences"
    bool startEnabled = false;
    std::optional<QString> countLine;  ///< "12 sentences to draw from."
    bool showsRecordingBlock = false;
    bool keepSwitchEnabled = false;
    /// Why the camera cannot record (denied, restricted, no camera); none otherwise.
    std::optional<QString> cameraExplanation;
    bool showsSavedRecordingsLink = false;
    std::optional<MarkingNoteText> markingNote;

    friend bool operator==(const PracticeSetupState&, const PracticeSetupState&) = default;
};

PracticeSetupState practiceSetupState(const PracticeSetupInputs& inputs,
                                      const std::string& locale = learnerLocale());

/// The direction to switch to when the page appears: watching, when signing was chosen but the
/// camera cannot record; none when the stored direction can stay.
std::optional<practice::PracticeDirection> fallbackDirection(practice::PracticeDirection stored,
                                                             bool canRecord);

}  // namespace korvala::ui
