#pragma once
// The practice page: before a session, the setup (the practice illustration with the learner's
// statistics, the direction, the number, length and topic of the sentences, the recording
// options of the signing direction, how answers will be marked, and "Start <n> sentences");
// while a session runs, the run view in its place. The page owns the one practice model for its
// life. Choosing another topic reloads the pool at once (the newest choice wins), and a session
// starts only from the pool of the topic now chosen.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <optional>
#include <vector>

#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/PracticeSetupPresenter.hpp"
#include "korvala/ui/practice/PracticeViewServices.hpp"
#include "korvala/ui/views/Page.hpp"

class QBoxLayout;
class QScrollArea;
class QStackedLayout;

namespace korvala::ui {

class DictionaryTask;
class DirectionPicker;
class KeyedClipSource;
class PracticeSummaryView;
class SignIllustration;

class PracticeScreen : public Page {
    Q_OBJECT
  public:
    /// The page of the window: the application's services and the window's own. Both contexts
    /// must outlive the page.
    PracticeScreen(AppContext& app, WindowContext& window, QWidget* parent = nullptr);
    /// The same with the application's keyed clips, which the sentence videos and the recording
    /// screens play with their background replaced (null: they play plain). `clips` must
    /// outlive the page.
    PracticeScreen(AppContext& app, WindowContext& window, KeyedClipSource* clips,
                   QWidget* parent = nullptr);
    /// The same with the model's and the views' services given (tests, the screenshot tour).
    PracticeScreen(AppContext& app, WindowContext& window, PracticeModel::Services model,
                   PracticeViewServices views, QWidget* parent = nullptr);
    ~PracticeScreen() override;

    /// Where the run view's "Watch your recordings" link and the setup page's "Saved
    /// recordings" link lead; an empty action leaves its link out. The window's page pushes
    /// the recording review and the saved recordings screen onto itself.
    void setOpenRecordingReview(std::function<void(const PracticeViewServices::Recordings&)> open);
    void setOpenSavedRecordings(std::function<void()> open);

    /// Shows `page` over the setup page or the run view (taking it over), with "Back" in the
    /// toolbar before the page's own items; the page's title is the title meanwhile.
    void push(Page* page);
    /// Back to what was shown before the pushed page, which goes.
    void pop();
    /// The pushed page; null when none is.
    Page* pushedPage() const noexcept { return pushed_; }
    QAction* backAction() const noexcept { return back_; }

    PracticeModel& model() const noexcept { return *model_; }
    const PracticeSetupState& setupState() const noexcept { return setup_; }
    /// The run view while a session runs; null on the setup page.
    PracticeRunView* runView() const noexcept { return run_; }
    QWidget* setupPage() const noexcept { return setupPage_; }

    // The setup page's parts.
    SignIllustration* illustration() const noexcept { return illustration_; }
    QWidget* illustrationBox() const noexcept { return illustrationBox_; }
    PracticeSummaryView* statistics() const noexcept { return statistics_; }
    QLabel* tagline() const noexcept { return tagline_; }
    DirectionPicker* directionPicker() const noexcept { return directions_; }
    QWidget* settingsCard() const noexcept { return card_; }
    QBoxLayout* pickerRow() const noexcept { return pickers_; }
    const std::vector<QAbstractButton*>& sessionLengthButtons() const noexcept {
        return lengthButtons_;
    }
    const std::vector<QAbstractButton*>& sentenceLengthButtons() const noexcept {
        return sentenceLengthButtons_;
    }
    QComboBox* topicPicker() const noexcept { return topic_; }
    QLabel* countLine() const noexcept { return countLine_; }
    QWidget* recordingBlock() const noexcept { return recordingBlock_; }
    QCheckBox* keepSwitch() const noexcept { return keep_; }
    QLabel* cameraExplanation() const noexcept { return explanation_; }
    QPushButton* savedRecordingsLink() const noexcept { return savedLink_; }
    QWidget* markingNote() const noexcept { return note_; }
    QLabel* markingNoteSymbol() const noexcept { return noteSymbol_; }
    QLabel* markingNoteText() const noexcept { return noteText_; }
    QPushButton* startButton() const noexcept { return start_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildSetup();
    QWidget* buildHeader(QWidget* content);
    void buildCard(QWidget* content);
    QWidget* buildPickers();
    void buildRecordingBlock();
    QWidget* buildStartBar();
    QWidget* buildMarkingNote(QWidget* parent);
    void refresh();
    void refreshSetup();
    void refreshTopics();
    void refreshStatistics();
    void arrangePickers();
    void chooseTopic(int index);
    void start();
    void showRun();
    void showSetup();
    void showToolbar();

    AppContext& app_;
    WindowContext& window_;
    PracticeViewServices views_;
    std::unique_ptr<PracticeModel> model_;
    std::unique_ptr<DictionaryTask> task_;
    std::unique_ptr<LiveQuery<std::vector<userdata::PracticeResult>>> results_;
    PracticeSetupState setup_;
    bool hadSession_ = false;

    QStackedLayout* pages_;
    QWidget* setupPage_;
    QScrollArea* scroll_;
    QPointer<PracticeRunView> run_;
    QPointer<Page> pushed_;
    QAction* back_;
    QWidget* illustrationBox_;
    SignIllustration* illustration_ = nullptr;
    std::optional<std::string> shownPicture_;
    PracticeSummaryView* statistics_;
    QLabel* tagline_;
    DirectionPicker* directions_;
    QWidget* card_;
    QBoxLayout* pickers_;
    QButtonGroup* lengthGroup_;
    std::vector<QAbstractButton*> lengthButtons_;
    QButtonGroup* sentenceLengthGroup_;
    std::vector<QAbstractButton*> sentenceLengthButtons_;
    QComboBox* topic_;
    std::vector<data::Topic> shownTopics_;
    QLabel* countLine_;
    QWidget* divider_;
    QWidget* recordingBlock_;
    QCheckBox* keep_;
    QLabel* explanation_;
    QPushButton* savedLink_;
    QWidget* note_;
    QLabel* noteSymbol_;
    QLabel* noteText_;
    QPushButton* start_;
};

}  // namespace korvala::ui
