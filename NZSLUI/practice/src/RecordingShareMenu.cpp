/*
 * Offers three ways to pass on a recording: save a copy, show it in the file manager, or put it on
 * the clipboard. The menu holds the file's path and a set of replaceable desktop functions;
 * desktop() fills these with Qt dialogs and a D-Bus call. Saving runs through the dialog and the
 * copy before it returns, while showing the file finishes later, when the file manager replies,
 * and falls back to opening the folder.
 */
#include "korvala/ui/practice/RecordingShareMenu.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>

#include "korvala/platform/Files.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

// Reports through done once: at once with false when the bus is not connected, otherwise later
// from the event loop. Callers must cope with both.
void askFileManagerToShow(const QDBusConnection& bus, const QUrl& file,
                          std::function<void(bool)> done) {
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty but must be sent for
    // the signature to match.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a file manager that is slow to start must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         done(!finished->isError());
                         finished->deleteLater();
                     });
}

// A missing file, or a path that is a directory, throws before the target is touched; saveCopy()
// turns the exception into a message.
void saveRecordingCopy(const std::filesystem::path& file, const std::filesystem::path& target) {
    if (!std::filesystem::is_regular_file(file)) {
        throw std::filesystem::filesystem_error(
            "the recording is no longer there", file,
            std::make_error_code(std::errc::no_such_file_or_directory));
    }
    platform::files::copyAtomically(file, target);
}

QUrl recordingURL(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(pathText(file));
}

RecordingShareMenu::Services RecordingShareMenu::Services::desktop() {
    Services services;
    services.askFile = [](QWidget* owner, const QString& suggested) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        // Qt returns an empty string when it cannot determine a movies folder, so the dialog then
        // starts in the home directory.
        if (folder.isEmpty())
            folder = QDir::homePath();
        return QFileDialog::getSaveFileName(owner, localised("Save a Copy"),
                                            QDir(folder).filePath(suggested),
                                            localised("Movies") + QStringLiteral(" (*.mov)"));
    };
    services.showItem = [](const QUrl& file, std::function<void(bool)> done) {
        askFileManagerToShow(QDBusConnection::sessionBus(), file, std::move(done));
    };
    services.openFolder = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    services.tell = [](QWidget* owner, const QString& text, const QString& detail) {
        // open() returns without waiting for an answer, so the box has to live on the heap and
        // delete itself when closed.
        auto* box = new QMessageBox(QMessageBox::Warning, localised("Save a Copy"), text,
                                    QMessageBox::Ok, owner);
        box->setInformativeText(detail);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    return services;
}

RecordingShareMenu::RecordingShareMenu(std::filesystem::path file, Services services,
                                       QWidget* parent)
    : QMenu(parent), file_(std::move(file)), services_(std::move(services)) {
    saveCopy_ = addAction(localised("Save a Copy\u2026"));
    showInFiles_ = addAction(localised("Show in Files"));
    copy_ = addAction(localised("Copy"));
    connect(saveCopy_, &QAction::triggered, this, [this] { saveCopy(); });
    connect(showInFiles_, &QAction::triggered, this, &RecordingShareMenu::showInFiles);
    connect(copy_, &QAction::triggered, this, &RecordingShareMenu::copyToClipboard);
}

// False means either that the user cancelled or that the copy failed; only a failure shows a
// message. With no askFile the choice is empty, which counts as a cancel.
bool RecordingShareMenu::saveCopy() {
    const QString suggested = QString::fromStdString(file_.filename().string());
    const QString chosen =
        services_.askFile ? services_.askFile(parentWidget(), suggested) : QString();
    if (chosen.isEmpty())
        return false;
    try {
        saveRecordingCopy(file_, std::filesystem::path(chosen.toStdString()));
        return true;
    } catch (const std::exception& error) {
        if (services_.tell)
            services_.tell(parentWidget(), localised("The copy could not be saved."),
                           QString::fromStdString(error.what()));
        return false;
    }
}

void RecordingShareMenu::showInFiles() {
    const QUrl file = recordingURL(file_);
    const QUrl folder = QUrl::fromLocalFile(pathText(file_.parent_path()));
    auto open = services_.openFolder;
    if (!services_.showItem) {
        if (open)
            open(folder);
        return;
    }
    // The callback captures copies of the function and the folder rather than the menu, because
    // the reply may come after the menu has been destroyed.
    services_.showItem(file, [open, folder](bool shown) {
        if (!shown && open)
            open(folder);
    });
}

void RecordingShareMenu::copyToClipboard() {
    const QUrl url = recordingURL(file_);
    // The clipboard takes ownership of data. It carries a reference to the file, not its bytes, so
    // pasting needs the recording to still exist.
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toString(QUrl::FullyEncoded));
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace korvala::ui
