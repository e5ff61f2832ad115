#pragma once
// The recordings the learner kept after practice sessions: newest first, each with the
// dictionary's translation of its sentence and its date, and the space they take. A row opens
// the recording's own page to play and share it; a row is deleted from its context menu or with
// the Delete key, at once; "Delete all recordings" asks first. The list is read again each time
// the screen is shown, also on the way back from a recording's page.
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/practice/RecordingViews.hpp"
#include "korvala/ui/practice/SavedRecordingsModel.hpp"
#include "korvala/ui/saved/SavedSignsViews.hpp"
#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

/// One kept recording: the clip and its share button (or, when the file has gone, the notice),
/// then the dictionary's translation when one is known.
class SavedRecordingView : public QScrollArea {
    Q_OBJECT
  public:
    SavedRecordingView(media::SavedRecordings::Item item, std::optional<std::string> sentence,
                       const RecordingScreenServices& services, QWidget* parent = nullptr);

    const media::SavedRecordings::Item& item() const noexcept { return item_; }
    /// The page's title: the day of the recording.
    QString title() const;
    /// Null when the file has gone.
    QWidget* video() const noexcept { return video_; }
    RecordingShareButton* shareButton() const noexcept { return share_; }
    /// Null while the file is there.
    EmptyStateView* goneNotice() const noexcept { return gone_; }
    /// Null without a translation.
    QLabel* translationLabel() const noexcept { return translation_; }

  private:
    media::SavedRecordings::Item item_;
    QWidget* video_ = nullptr;
    RecordingShareButton* share_ = nullptr;
    EmptyStateView* gone_ = nullptr;
    QLabel* translation_ = nullptr;
};

class SavedRecordingsScreen : public Page {
    Q_OBJECT
  public:
    struct Services {
        SavedRecordingsModel::Services recordings;
        RecordingScreenServices views;
        /// Where the empty state's sign comes from; none: the symbol alone.
        std::optional<EmptyStateSign::Source> emptySign;

        /// The window's: the group's recordings, the dictionary on its worker, the window's
        /// players (remote videos through `clips`) and the desktop's sharing.
        static Services of(WindowContext& window, KeyedClipSource* clips = nullptr);
    };

    explicit SavedRecordingsScreen(Services services, QWidget* parent = nullptr);
    explicit SavedRecordingsScreen(WindowContext& window, KeyedClipSource* clips = nullptr,
                                   QWidget* parent = nullptr);

    SavedRecordingsModel& model() noexcept { return model_; }
    EmptyStateView* emptyState() const noexcept { return empty_; }
    /// The empty state's sign; null without a source.
    EmptyStateSign* emptySign() const noexcept { return emptySign_; }
    const std::vector<RecordingRow*>& rows() const noexcept { return rows_; }
    QLabel* footer() const noexcept { return footer_; }
    QPushButton* deleteAllButton() const noexcept { return deleteAll_; }

    /// Deletes the recordings of the given rows, without asking.
    void deleteRows(const std::vector<std::size_t>& rows);
    /// Asks "Delete every saved recording?" (open, not modal); "Delete them all" deletes them.
    QMessageBox* confirmDeleteAll();
    /// The open confirmation; null when none is shown.
    QMessageBox* confirmation() const { return confirmation_; }

    /// Shows one recording's page, as a click on its row does.
    SavedRecordingView* open(std::size_t row);
    /// Back to the list, which is read again.
    void back();
    SavedRecordingView* recordingView() const noexcept { return recording_; }
    QPushButton* backButton() const noexcept { return back_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void rebuildRows();
    void refreshEmptyPicture();

    Services services_;
    SavedRecordingsModel model_;
    QStackedLayout* stack_;
    EmptyStateView* empty_;
    EmptyStateSign* emptySign_ = nullptr;
    QScrollArea* listPage_;
    QVBoxLayout* rowColumn_;
    QLabel* footer_;
    QPushButton* deleteAll_;
    QWidget* recordingPage_;
    QPushButton* back_;
    std::vector<RecordingRow*> rows_;
    std::vector<media::SavedRecordings::Item> shown_;
    SavedRecordingView* recording_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace korvala::ui
