#pragma once
// One running practice session, sentence by sentence: watch the signed sentence and write what
// it means (scored by the model's scorer, or rated by the learner against the translation), or
// read an English sentence and sign it to the camera, then rate the take beside the
// dictionary's video. After the last sentence a summary gives the average and the way to the
// session's recordings. Every phase follows from the model (through `practiceRunState`); every
// change goes through the model. "End" (the page's toolbar item) and "Done" end the session.
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>

#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/practice/PracticeRunPresenter.hpp"
#include "korvala/ui/practice/PracticeViewServices.hpp"

class QStackedLayout;

namespace korvala::ui {

class EmptyStateView;
class HandRatingPicker;
class HandRatingView;
class SignCaptureSection;

class PracticeRunView : public QWidget {
    Q_OBJECT
  public:
    /// The model and everything the services point at must outlive the view.
    PracticeRunView(PracticeModel& model, PracticeViewServices services, QWidget* parent = nullptr);
    ~PracticeRunView() override;

    const PracticeRunState& state() const noexcept { return state_; }
    /// "End": the page's toolbar item, offered in every phase.
    QAction* endAction() const noexcept { return end_; }

    // The header.
    QProgressBar* progressBar() const noexcept { return progress_; }
    QLabel* positionLabel() const noexcept { return position_; }
    QLabel* averageLabel() const noexcept { return average_; }
    /// Why the recordings could not be kept, with the way to end without keeping them.
    QWidget* keepFailureNotice() const noexcept { return keepFailure_; }
    QLabel* keepFailureLabel() const noexcept { return keepFailureText_; }
    QPushButton* endWithoutKeepingButton() const noexcept { return endWithoutKeeping_; }

    /// The parts of the sentence shown; null where the phase or direction has none.
    struct SentenceParts {
        QWidget* pane = nullptr;
        QWidget* video = nullptr;  ///< the dictionary's video (both directions)
        // Writing.
        QWidget* answerBlock = nullptr;
        QPlainTextEdit* answerField = nullptr;
        QPushButton* check = nullptr;
        QProgressBar* checkSpinner = nullptr;
        QPushButton* skip = nullptr;
        QPushButton* scoreIt = nullptr;
        QPushButton* skipBesideScoreIt = nullptr;
        QWidget* revealBlock = nullptr;
        QLabel* revealTranslation = nullptr;
        HandRatingPicker* revealPicker = nullptr;
        QWidget* errorRow = nullptr;
        QLabel* errorLabel = nullptr;
        QWidget* resultBlock = nullptr;
        QLabel* youWrote = nullptr;
        QLabel* resultTranslation = nullptr;
        // Signing.
        QWidget* prompt = nullptr;
        QLabel* promptText = nullptr;
        SignCaptureSection* capture = nullptr;
        QWidget* takeBlock = nullptr;
        QWidget* take = nullptr;  ///< the learner's take
        QWidget* takeRating = nullptr;
        HandRatingPicker* takePicker = nullptr;
        QWidget* signedResult = nullptr;
        // Both.
        HandRatingView* score = nullptr;
        QLabel* comment = nullptr;
        QPushButton* next = nullptr;
    };
    const SentenceParts& sentence() const noexcept { return parts_; }

    // The summary.
    QWidget* summaryPage() const noexcept { return summary_; }
    EmptyStateView* nothingScored() const noexcept { return nothingScored_; }
    QWidget* averageBlock() const noexcept { return averageBlock_; }
    HandRatingView* summaryHands() const noexcept { return summaryHands_; }
    QLabel* summaryAverageLabel() const noexcept { return summaryAverage_; }
    QLabel* acrossLabel() const noexcept { return across_; }
    QPushButton* recordingsLink() const noexcept { return recordingsLink_; }
    QLabel* recordingsNotice() const noexcept { return recordingsNotice_; }
    QPushButton* doneButton() const noexcept { return done_; }

  signals:
    /// The session was ended ("End" or "Done"); the setup page takes over.
    void ended();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void fitNotice();
    void retire(QWidget* widget);
    void dropSentence();
    /// Keeps the sentence pane as `leaving_` and forgets its parts.
    void leaveSentence();
    void retireLeaving();
    void rebuildSentence(const practice::PracticeItem& item, practice::PracticeDirection direction,
                         int completedCount);
    void buildWriting(const practice::PracticeItem& item);
    void buildSigning(const practice::PracticeItem& item, int completedCount);
    QWidget* makeVideo(const practice::PracticeItem& item, QWidget* parent);
    QWidget* makeTranslation(const practice::PracticeItem& item, QLabel** reference,
                             QWidget* parent);
    QWidget* makeScore(QWidget* parent);
    QPushButton* makeNext(QWidget* parent);
    void refreshSentence();
    void refreshSummary();
    void refreshTake();
    void prepareClips(int index);
    /// Puts the keyboard where a new sentence (or the summary) starts: the answer field, the
    /// take's first control, or "Done".
    void placeFocus();
    QWidget* focusTarget() const;

    void check();
    void skip();
    void endSession();

    PracticeModel& model_;
    PracticeViewServices services_;
    PracticeRunState state_;
    QAction* end_;

    QStackedLayout* pages_;
    QWidget* sentencePage_;
    QProgressBar* progress_;
    QLabel* position_;
    QLabel* average_;
    QWidget* keepFailure_;
    QLabel* keepFailureText_;
    QPushButton* endWithoutKeeping_;
    QWidget* column_;
    SentenceParts parts_;
    // What the sentence pane was built for: the position, the sentence and the direction.
    struct Built {
        int index = -1;
        data::SignExample::ID id;
        practice::PracticeDirection direction = practice::PracticeDirection::nzslToEnglish;
        friend bool operator==(const Built&, const Built&) = default;
    };
    std::optional<Built> built_;
    std::optional<platform::Uuid> shownTake_;
    std::optional<int> preparedIndex_;
    /// The learner answered by keyboard here: "Next sentence" takes the focus once it shows.
    bool nextTakesFocus_ = false;
    /// A new sentence or the summary is shown and has not yet placed the keyboard.
    bool focusPending_ = false;
    /// The sentence pane being replaced: it goes once the keyboard has left it for what comes
    /// next, so that the keyboard passes straight from one to the other.
    QPointer<QWidget> leaving_;

    QWidget* summary_;
    EmptyStateView* nothingScored_;
    QWidget* averageBlock_;
    HandRatingView* summaryHands_;
    QLabel* summaryAverage_;
    QLabel* across_;
    QWidget* recordingsBlock_;
    QPushButton* recordingsLink_;
    QLabel* recordingsNotice_;
    QPushButton* done_;
};

}  // namespace korvala::ui
