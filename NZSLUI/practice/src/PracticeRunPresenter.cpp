/*
 * Works out what the practice page shows, in two steps. PracticeRunInputs::of() copies what is
 * needed out of the model, and practiceRunState() turns that copy into a phase, texts and button
 * flags. The cases are tried in order and the first match returns: a finished session, signing, a
 * written result, self-assessment, then the other scorers. Whatever a case does not set keeps its
 * default.
 */
#include "korvala/ui/practice/PracticeRunPresenter.hpp"

#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/practice/ScoreTexts.hpp"

namespace korvala::ui {

using practice::PracticeDirection;
using practice::ScorerName;
using Phase = PracticeRunState::Phase;

namespace {

// Puts the numbers into a key's "%lld" placeholders in turn.
QString withNumbers(QString text, std::initializer_list<std::int64_t> numbers,
                    const std::string& locale) {
    // Each pass fills the first placeholder left, so order matters: "Sentence %lld of %lld" with 3
    // and 10 becomes "Sentence 3 of 10". Numbers beyond the last placeholder are dropped.
    for (auto number : numbers) {
        const auto at = text.indexOf(QStringLiteral("%lld"));
        if (at < 0)
            break;
        text.replace(at, 4, groupedNumber(number, locale));
    }
    return text;
}

QString withValue(QString text, const QString& value) {
    return text.replace(QStringLiteral("%@"), value);
}

}  // namespace

std::optional<PracticeRunInputs> PracticeRunInputs::of(const PracticeModel& model) {
    // Without a session there is nothing to present, so practiceRunState() can rely on having one.
    if (!model.session())
        return std::nullopt;
    PracticeRunInputs inputs;
    inputs.session = *model.session();
    inputs.direction = model.direction();
    inputs.scorerName = model.scorerName();
    inputs.result = model.result();
    inputs.isScoring = model.isScoring();
    inputs.isRevealed = model.isRevealed();
    inputs.canCheck = model.canCheck();
    inputs.scoringError = model.scoringError();
    // A finished session has no current sentence, and hasTake then keeps its default.
    if (const auto current = inputs.session.current()) {
        const auto& recordings = model.recordings();
        inputs.hasTake = std::any_of(recordings.begin(), recordings.end(),
                                     [&](const auto& r) { return r.item.id == current->id; });
    }
    inputs.recordingCount = static_cast<int>(model.recordings().size());
    inputs.keepsRecordings = model.keepsRecordings();
    return inputs;
}

PracticeRunState practiceRunState(const PracticeRunInputs& inputs, const std::string& locale) {
    PracticeRunState state;
    const auto& session = inputs.session;
    const auto average = session.averageScore();

    // No current sentence means that the session has run to its end.
    if (!session.current()) {
        state.phase = Phase::summary;
        state.nothingScored = !average.has_value();
        if (average) {
            state.summaryAverage =
                withValue(localised("%@ out of 5"), oneDecimalText(*average, locale));
            state.across = countText(QStringLiteral("across %lld sentences"),
                                     session.completedCount(), locale);
        }
        if (inputs.recordingCount > 0) {
            state.recordingsLink =
                countText(QStringLiteral("Watch your ^[%lld recording](inflect: true)"),
                          inputs.recordingCount, locale);
            state.recordingsNotice =
                inputs.keepsRecordings
                    ? localised("They are kept on this device until you delete them.")
                    : localised("Recordings deleted when you leave this session.");
        }
        return state;
    }

    // With 10 sentences and an index of 3, the text below reads "Sentence 4 of 10". The cap stops
    // the position from passing the total.
    const int total = static_cast<int>(session.items().size());
    // The sentence shown, counted by its place in the session: skipped sentences count too.
    state.position = withNumbers(localised("Sentence %lld of %lld"),
                                 {std::min(session.index() + 1, total), total}, locale);
    if (average)
        state.average =
            withValue(localised("Average %@ out of 5"), oneDecimalText(*average, locale));
    // Counts completed sentences, so it can differ from the position above.
    state.progress = session.completedCount();
    // At least 1, so that the progress has no empty range.
    state.progressTotal = std::max(total, 1);
    // The current sentence still counts as remaining while its result is shown: with 1 left the
    // button says "Finish", with 2 "Next sentence".
    if (inputs.result)
        state.nextTitle =
            session.remainingCount() < 2 ? localised("Finish") : localised("Next sentence");

    if (inputs.direction == PracticeDirection::englishToNZSL) {
        // A result outranks the take, since the take is still there once it has been rated.
        state.phase = inputs.result    ? Phase::signedResult
                      : inputs.hasTake ? Phase::ratingTake
                                       : Phase::awaitingTake;
        return state;  // no Skip: a take is rated, or the session ended
    }

    if (inputs.result) {
        state.phase = Phase::writtenResult;
        state.answerReadOnly = true;
        return state;
    }
    // Set before the phases are told apart, so the error shows in whichever phase follows and the
    // answer can be tried again.
    if (inputs.scoringError)
        state.error = QString::fromStdString(*inputs.scoringError);
    if (inputs.scorerName == ScorerName::selfAssessment) {
        if (inputs.isRevealed) {
            state.phase = Phase::selfRevealed;
            state.answerReadOnly = true;  // a blanked answer could never be scored
            return state;
        }
        state.phase = Phase::selfBeforeReveal;
        state.showsScoreIt = true;
        // Follows canCheck, so a blank answer cannot be revealed and then locked.
        state.scoreItEnabled = inputs.canCheck;
        state.showsSkip = true;
        state.skipEnabled = true;
        return state;
    }
    state.phase = inputs.isScoring ? Phase::scoring : Phase::answering;
    state.showsCheck = true;
    // Off while a score is on its way, in line with scoreCurrentAttempt(), which ignores a second
    // request until the first is settled.
    state.checkEnabled = inputs.canCheck && !inputs.isScoring;
    state.showsSkip = true;
    state.skipEnabled = !inputs.isScoring;
    // An answer edited while its score is on its way would be kept beside a score of another text.
    state.answerReadOnly = inputs.isScoring;
    return state;
}

}  // namespace korvala::ui
