#pragma once
// What the run view of a practice session shows, worked out from the session and the answer
// state alone: the phase of the current sentence, the header, which controls are offered and
// enabled, the next button's title and the summary's texts. QtCore only.
#include <QString>
#include <optional>
#include <string>

#include "korvala/practice/PracticeDirection.hpp"
#include "korvala/practice/PracticeSession.hpp"
#include "korvala/practice/ScorerName.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

class PracticeModel;

/// The inputs of the run view, as the model holds them.
struct PracticeRunInputs {
    practice::PracticeSession session;
    practice::PracticeDirection direction = practice::PracticeDirection::nzslToEnglish;
    practice::ScorerName scorerName = practice::ScorerName::selfAssessment;
    std::optional<practice::InterpretationScore> result;
    bool isScoring = false;
    bool isRevealed = false;
    bool canCheck = false;
    std::optional<std::string> scoringError;
    /// A take of the current sentence has been recorded.
    bool hasTake = false;
    int recordingCount = 0;
    bool keepsRecordings = false;

    /// The model's running session and answer state; none without a session.
    static std::optional<PracticeRunInputs> of(const PracticeModel& model);
};

struct PracticeRunState {
    enum class Phase {
        summary,
        answering,         ///< writing, scored by a machine: Check and Skip
        scoring,           ///< the same while the score is fetched
        selfBeforeReveal,  ///< writing, own rating: "Score it" and Skip
        selfRevealed,      ///< the translation and the rating picker
        writtenResult,     ///< the score and the comparison card
        awaitingTake,      ///< signing: the prompt and the camera
        ratingTake,        ///< the take beside the dictionary's video and the picker
        signedResult,      ///< the score under the two videos
    };
    Phase phase = Phase::summary;

    // The sentence screen.
    QString position;                ///< "Sentence 2 of 5": the sentence shown, not the scored
    std::optional<QString> average;  ///< "Average 4.0 out of 5", from the first score on
    int progress = 0;                ///< scored sentences
    int progressTotal = 1;
    bool showsCheck = false;
    bool checkEnabled = false;
    bool showsScoreIt = false;
    bool scoreItEnabled = false;
    bool showsSkip = false;
    bool skipEnabled = false;  ///< not while a score is on its way: it would be lost
    /// The answer cannot be edited while it is being scored, nor once the translation is shown.
    bool answerReadOnly = false;
    std::optional<QString> error;
    std::optional<QString> nextTitle;  ///< "Finish" on the last sentence, else "Next sentence"

    // The summary.
    bool nothingScored = false;
    std::optional<QString> summaryAverage;  ///< "4.0 out of 5"
    std::optional<QString> across;          ///< "across 3 sentences"
    std::optional<QString> recordingsLink;  ///< "Watch your 2 recordings"
    std::optional<QString> recordingsNotice;

    friend bool operator==(const PracticeRunState&, const PracticeRunState&) = default;
};

PracticeRunState practiceRunState(const PracticeRunInputs& inputs,
                                  const std::string& locale = learnerLocale());

}  // namespace korvala::ui
