#pragma once
// The review of a practice session's recordings: a list of the clips the learner signed, each
// opening a page with the dictionary's video of the sentence above the learner's own clip, the
// dictionary's translation and a way to share the clip. The review shows only what it is
// handed; it writes and deletes nothing, and the clips stay the session's scratch files.
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <chrono>
#include <string>
#include <vector>

#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/practice/RecordingViews.hpp"
#include "korvala/ui/text/Texts.hpp"
#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

/// "4 seconds": the whole seconds of a clip's length, the fraction dropped ("1 second").
QString clipLengthText(std::chrono::nanoseconds duration,
                       const std::string& locale = learnerLocale());

/// One recording beside the dictionary's video of its sentence.
class RecordingComparisonView : public QScrollArea {
    Q_OBJECT
  public:
    RecordingComparisonView(PracticeModel::SessionRecording recording,
                            const RecordingScreenServices& services, QWidget* parent = nullptr);

    const PracticeModel::SessionRecording& recording() const noexcept { return recording_; }
    QWidget* dictionaryVideo() const noexcept { return dictionaryVideo_; }
    /// The learner's clip; null when its file has gone.
    QWidget* learnerVideo() const noexcept { return learnerVideo_; }
    /// Shown in the clip's place when its file has gone; null otherwise.
    EmptyStateView* goneNotice() const noexcept { return gone_; }
    /// Null when the clip's file has gone.
    RecordingShareButton* shareButton() const noexcept { return share_; }
    QLabel* translationLabel() const noexcept { return translation_; }

  private:
    PracticeModel::SessionRecording recording_;
    QWidget* dictionaryVideo_ = nullptr;
    QWidget* learnerVideo_ = nullptr;
    EmptyStateView* gone_ = nullptr;
    RecordingShareButton* share_ = nullptr;
    QLabel* translation_ = nullptr;
};

class RecordingReviewScreen : public Page {
    Q_OBJECT
  public:
    /// Lists `recordings` in the order given.
    RecordingReviewScreen(std::vector<PracticeModel::SessionRecording> recordings,
                          RecordingScreenServices services, QWidget* parent = nullptr);
    /// The same with the window's players and the desktop's sharing; remote videos come
    /// through `clips` (none: only local files play).
    RecordingReviewScreen(std::vector<PracticeModel::SessionRecording> recordings,
                          WindowContext& window, KeyedClipSource* clips = nullptr,
                          QWidget* parent = nullptr);

    const std::vector<PracticeModel::SessionRecording>& recordings() const noexcept {
        return recordings_;
    }
    const std::vector<RecordingRow*>& rows() const noexcept { return rows_; }

    /// Shows the comparison of one recording, as a click on its row does.
    RecordingComparisonView* open(std::size_t index);
    /// Back to the list.
    void back();
    /// The comparison on show; null while the list shows.
    RecordingComparisonView* comparison() const noexcept { return comparison_; }
    QPushButton* backButton() const noexcept { return back_; }

  private:
    std::vector<PracticeModel::SessionRecording> recordings_;
    RecordingScreenServices services_;
    QStackedLayout* stack_;
    QScrollArea* listPage_;
    QWidget* comparisonPage_;
    QPushButton* back_;
    std::vector<RecordingRow*> rows_;
    RecordingComparisonView* comparison_ = nullptr;
    std::size_t opened_ = 0;
};

}  // namespace korvala::ui
