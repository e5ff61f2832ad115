#pragma once
// The pieces the two recording screens share: how they make their players and share menus,
// the row of one recording (its sentence over a detail line, opened by a click or the keyboard),
// the notice of a recording whose file has gone, the share button and the file test.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "korvala/ui/practice/RecordingShareMenu.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

class KeyedClipSource;
class WindowContext;

struct RecordingScreenServices {
    /// Makes the looping player of a movie file or of the dictionary's video of a sentence.
    using VideoFactory = std::function<QWidget*(const std::string& url, QWidget* parent)>;
    VideoFactory makeVideo;
    RecordingShareMenu::Services sharing = RecordingShareMenu::Services::desktop();

    /// The window's: `RecordedVideo` players on the application's threads, whose remote videos
    /// come through `clips` (none: only local files play), and the desktop's sharing.
    static RecordingScreenServices of(WindowContext& window, KeyedClipSource* clips = nullptr);
};

/// Whether a recording's movie file is there, asked of its plain file-system path.
bool recordingFileExists(const std::filesystem::path& file);

/// One row of a recording list: the sentence (or, when none is known, a quieter placeholder)
/// over a detail line in the footnote font. A click, Return or Space opens it.
class RecordingRow : public QAbstractButton {
    Q_OBJECT
  public:
    RecordingRow(const std::optional<std::string>& sentence, const QString& placeholder,
                 const QString& detail, QWidget* parent = nullptr);
    QLabel* sentenceLabel() const noexcept { return sentence_; }
    QLabel* detailLabel() const noexcept { return detail_; }
    void setSentence(const std::optional<std::string>& sentence);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateAccessibleName();
    QString placeholder_;
    QLabel* sentence_;
    QLabel* detail_;
};

/// The share button of a recording page: `title` with the share symbol, across the full width,
/// at least 28 high, opening the recording's share menu.
class RecordingShareButton : public QPushButton {
    Q_OBJECT
  public:
    RecordingShareButton(const QString& title, std::filesystem::path file,
                         RecordingShareMenu::Services sharing, QWidget* parent = nullptr);
    RecordingShareMenu* shareMenu() const noexcept { return menu_; }

  private:
    RecordingShareMenu* menu_;
};

/// "That recording is gone" with the symbol "video.slash" and the given description.
EmptyStateView* goneRecordingNotice(const QString& description, QWidget* parent = nullptr);

/// A column label for the recording pages: the sentence in the translation font, wrapping.
QLabel* sentenceText(const std::string& sentence, QWidget* parent = nullptr);

/// Makes `area` a vertical scroll view of one column (no frame, no sideways scrolling) and
/// returns the column, laid out with `margins` and `spacing`.
QVBoxLayout* scrolledColumn(QScrollArea* area, const QMargins& margins, int spacing);

/// The page a recording opens in, inside its list screen: a back button titled after the list
/// at the top (Alt+Left and Escape do the same), then the recording's view, added later.
struct RecordingPage {
    QWidget* page;
    QPushButton* back;
    /// `goBack` runs for the button and the keys.
    static RecordingPage make(const QString& listTitle, std::function<void()> goBack,
                              QWidget* parent);
};

}  // namespace korvala::ui
