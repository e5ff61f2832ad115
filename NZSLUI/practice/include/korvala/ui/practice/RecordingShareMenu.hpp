#pragma once
// Sharing a recording of the learner where the desktop has no share sheet: save a copy of the
// movie file where the learner chooses, show it selected in the desktop's file manager, or put
// the file's URL on the clipboard. Nothing here changes the recording itself.
#include <QMenu>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>

class QDBusConnection;

namespace korvala::ui {

/// Writes a copy of `file` at `target` whole or not at all: the copy goes to a temporary name
/// beside `target`, is flushed and then renamed over it. Throws the file-system error (a
/// missing source, a folder that cannot be written); `target` is then left as it was.
void saveRecordingCopy(const std::filesystem::path& file, const std::filesystem::path& target);

/// Asks the file manager on `bus` (the `org.freedesktop.FileManager1` service) to show `file`
/// selected, without waiting for it; `done` learns on the main thread whether it answered.
void askFileManagerToShow(const QDBusConnection& bus, const QUrl& file,
                          std::function<void(bool shown)> done);

/// The file's URL as the clipboard carries it ("file:///home/a%20b/1-2-3.mov").
QUrl recordingURL(const std::filesystem::path& file);

class RecordingShareMenu : public QMenu {
    Q_OBJECT
  public:
    /// What the menu asks of the desktop; tests give stand-ins.
    struct Services {
        /// Asks where to save the copy, suggesting the file's own name; empty saves nothing.
        std::function<QString(QWidget* parent, const QString& suggested)> askFile;
        /// Asks the file manager to show the file selected, then calls `done` with whether one
        /// answered.
        std::function<void(const QUrl& file, std::function<void(bool shown)> done)> showItem;
        /// Opens a folder in the desktop's default application.
        std::function<void(const QUrl& folder)> openFolder;
        /// Tells the learner why the copy was not saved.
        std::function<void(QWidget* parent, const QString& text, const QString& detail)> tell;

        /// The desktop's: the save dialog, the `org.freedesktop.FileManager1` D-Bus service,
        /// `QDesktopServices` and a warning box.
        static Services desktop();
    };

    explicit RecordingShareMenu(std::filesystem::path file, Services services = Services::desktop(),
                                QWidget* parent = nullptr);

    const std::filesystem::path& file() const noexcept { return file_; }
    QAction* saveCopyAction() const noexcept { return saveCopy_; }
    QAction* showInFilesAction() const noexcept { return showInFiles_; }
    QAction* copyAction() const noexcept { return copy_; }

    /// "Save a Copy…": true when a copy was written.
    bool saveCopy();
    /// "Show in Files": the file manager, or else the folder that holds the file.
    void showInFiles();
    /// "Copy": the file's URL, as a URL and as text.
    void copyToClipboard();

  private:
    std::filesystem::path file_;
    Services services_;
    QAction* saveCopy_;
    QAction* showInFiles_;
    QAction* copy_;
};

}  // namespace korvala::ui
