#pragma once
// The daily challenge page: one signed sentence a day. The learner watches it, writes what it
// means and has it scored (a hint first costs the top score); the dictionary's translation is
// then shown, the learner rates the answer when no machine score comes back, and the result
// shows on a score card that can be shared as text. The result is stored as the day's
// challenge row, so the page opens as done whenever that row is there; while it is done the
// page publishes the window's retake action, the menu's way to throw the result away.
//
// The model owns the challenge's rules; the page decides when loading starts, what each state
// shows, the two confirmations, writing and deleting the day's rows, the success feedback and
// what it publishes. Main thread only.
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/practice/DailyChallengeModel.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"
#include "korvala/ui/views/Page.hpp"

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace korvala::ui {

class AppContext;
class ChallengeScoreCard;
class EmptyStateView;
class ExampleGlosses;
class HandRatingPicker;
class KeyedClipSource;
class WindowContext;

class DailyChallengeScreen : public Page {
    Q_OBJECT
  public:
    /// Makes the looping player of a clip (tests give a stand-in).
    using PlayerFactory = std::function<QWidget*(
        const std::string& url, LoopingVideoPlayer::Options options, QWidget* parent)>;

    struct Services {
        DailyChallengeModel::Services model;
        PlayerFactory makePlayer;
        HapticFeedback* haptics = &HapticFeedback::desktop();  ///< not owned
    };
    /// What the application gives the page of `window`; the clip plays keyed through `clips`
    /// (null: it plays plain), which must outlive the page.
    static Services servicesOf(AppContext& app, WindowContext& window,
                               KeyedClipSource* clips = nullptr);

    /// `app` and `window` must outlive the page.
    DailyChallengeScreen(AppContext& app, WindowContext& window, QWidget* parent = nullptr);
    DailyChallengeScreen(AppContext& app, WindowContext& window, KeyedClipSource* clips,
                         QWidget* parent = nullptr);
    DailyChallengeScreen(AppContext& app, WindowContext& window, Services services,
                         QWidget* parent = nullptr);
    ~DailyChallengeScreen() override;

    DailyChallengeModel& model() const noexcept { return *model_; }

    /// The newest stored challenge row of any day; on equal dates the first the store lists.
    std::optional<userdata::PracticeResult> latestChallengeResult() const;
    /// The finished day's score when done, else the model's effective score.
    std::optional<int> shownScore() const;
    /// The finished day's comment when done, else the machine's.
    std::optional<std::string> shownComment() const;
    /// The model came to answering while this page showed it.
    bool answeredHere() const noexcept { return answeredHere_; }

    /// "Score it" and Return in the editor: checks a written, unrevealed, unscored answer.
    void submit();
    /// Asks "Show the hint?" (the "Show a hint" button).
    void askForHint();
    /// Asks "Take today's challenge again?" (what the published retake action does).
    void askToRetake();
    /// The confirmation last asked, until it is gone.
    QMessageBox* confirmation() const { return confirmation_; }
    /// A confirmation is on screen.
    bool isConfirming() const;

    QStackedWidget* states() const noexcept { return states_; }
    QProgressBar* loadingIndicator() const noexcept { return loadingIndicator_; }
    EmptyStateView* unavailableView() const noexcept { return unavailable_; }
    QScrollArea* challengePage() const noexcept { return page_; }
    /// The clip's player; none until the sentence is known.
    QWidget* player() const noexcept { return player_; }
    QWidget* hintBox() const noexcept { return hintBox_; }
    QLabel* hintText() const noexcept { return hintText_; }
    QWidget* attemptRow() const noexcept { return attemptRow_; }
    QLabel* attemptLabel() const noexcept { return attemptLabel_; }
    QPlainTextEdit* attemptField() const noexcept { return attemptField_; }
    QWidget* translationRow() const noexcept { return translationRow_; }
    QLabel* referenceLabel() const noexcept { return referenceLabel_; }
    ExampleGlosses* glosses() const noexcept { return glosses_; }
    QProgressBar* scoringIndicator() const noexcept { return scoringIndicator_; }
    QWidget* selfRatingRow() const noexcept { return selfRatingRow_; }
    QLabel* hintNote() const noexcept { return hintNote_; }
    HandRatingPicker* ratingPicker() const noexcept { return picker_; }
    /// The score card; none while no score is shown.
    ChallengeScoreCard* scoreCard() const noexcept { return scoreCard_; }
    QPushButton* scoreButton() const noexcept { return scoreButton_; }
    QPushButton* hintButton() const noexcept { return hintButton_; }
    QPushButton* shareButton() const noexcept { return shareButton_; }
    /// "Copy" in the share button's menu: the result's text and link to the clipboard.
    QAction* copyResultAction() const noexcept { return copyResult_; }
    /// Says that the result was not saved or not removed; hidden otherwise.
    QLabel* storeNotice() const noexcept { return storeNotice_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void build();
    void buildPage();
    QWidget* buildHintBox(QWidget* content);
    QWidget* buildAttemptRow(QWidget* content);
    QWidget* buildTranslationRow(QWidget* content);
    QWidget* buildScoreArea(QWidget* content);
    void buildButtons(QWidget* content, QVBoxLayout& stack);
    void startLoading(const std::shared_ptr<data::DictionaryStore>& store);
    void modelChanged();
    void refresh();
    void refreshScoreCard();
    void publish();
    void recordResult();
    void startAgain();
    void rate(int rating);
    void confirm(const QString& title, const QString& message, const QString& yes,
                 const QString& no, bool destructive, std::function<void()> onYes);
    void sayNotStored(const QString& text);
    static void finishScoringAlone(std::unique_ptr<DailyChallengeModel> model,
                                   std::shared_ptr<userdata::UserDataStore> store);

    AppContext& app_;
    WindowContext& window_;
    Services services_;
    std::unique_ptr<DailyChallengeModel> model_;
    std::unique_ptr<LiveQuery<std::vector<userdata::PracticeResult>>> results_;
    DictionaryTask task_;
    bool loadStarted_ = false;
    bool awaitingScore_ = false;
    /// An answer was submitted here: the keyboard goes on to the hands once they are asked for.
    bool handsTakeFocus_ = false;
    /// An answer was scored or rated here: "Share your result" takes the focus once it shows.
    bool shareTakesFocus_ = false;
    /// An attempt has begun (today's challenge loaded, or taken again): the editor takes the
    /// keyboard, unless the learner has it elsewhere in the window.
    bool editorTakesFocus_ = false;
    bool answeredHere_ = false;
    bool onScreen_ = false;
    bool published_ = false;
    DailyChallengeModel::State::Phase lastPhase_;
    std::optional<int> lastShownScore_;
    struct CardShown {
        int score;
        std::optional<std::string> day;
        std::optional<std::string> comment;
        friend bool operator==(const CardShown&, const CardShown&) = default;
    };
    std::optional<CardShown> card_;

    QStackedWidget* states_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QProgressBar* loadingIndicator_ = nullptr;
    EmptyStateView* unavailable_ = nullptr;
    QWidget* blank_ = nullptr;
    QScrollArea* page_ = nullptr;
    QWidget* videoBox_ = nullptr;
    QWidget* player_ = nullptr;
    QWidget* hintBox_ = nullptr;
    QLabel* hintText_ = nullptr;
    QWidget* attemptRow_ = nullptr;
    QLabel* attemptLabel_ = nullptr;
    QPlainTextEdit* attemptField_ = nullptr;
    QWidget* translationRow_ = nullptr;
    QLabel* referenceLabel_ = nullptr;
    ExampleGlosses* glosses_ = nullptr;
    QWidget* scoreArea_ = nullptr;
    QProgressBar* scoringIndicator_ = nullptr;
    QWidget* selfRatingRow_ = nullptr;
    QLabel* hintNote_ = nullptr;
    HandRatingPicker* picker_ = nullptr;
    ChallengeScoreCard* scoreCard_ = nullptr;
    QPushButton* scoreButton_ = nullptr;
    QPushButton* hintButton_ = nullptr;
    QPushButton* shareButton_ = nullptr;
    QAction* copyResult_ = nullptr;
    QLabel* storeNotice_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace korvala::ui
