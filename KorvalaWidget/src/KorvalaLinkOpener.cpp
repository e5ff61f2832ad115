#include "korvala/widget/KorvalaLinkOpener.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "korvala/ui/commands/InstanceChannel.hpp"

namespace korvala::widget {

namespace {

// How long a running Korvala may take to take the link: it answers at once, and a click that
// waits longer than this should rather start a new one.
constexpr int kSendTimeoutMs = 1000;

}  // namespace

KorvalaLinkOpener::Routes KorvalaLinkOpener::standardRoutes(QString socketPath) {
    Routes routes;
    routes.sendToRunning = [socketPath = std::move(socketPath)](const QString& url) {
        return ui::InstanceChannel::send(ui::InstanceRequest{ui::InstanceRequest::Url{url}},
                                         socketPath, kSendTimeoutMs);
    };
    routes.start = [](const QString& program, const QStringList& arguments) {
        // No shell: the link reaches the program as one argument, whatever it holds.
        return QProcess::startDetached(program, arguments);
    };
    routes.openWithDesktop = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return routes;
}

KorvalaLinkOpener::KorvalaLinkOpener(QString programFolder, Routes routes)
    : programFolder_(std::move(programFolder)), routes_(std::move(routes)) {}

KorvalaLinkOpener KorvalaLinkOpener::beside() {
    return KorvalaLinkOpener(QCoreApplication::applicationDirPath(),
                             standardRoutes(ui::InstanceChannel::defaultSocketPath()));
}

QString KorvalaLinkOpener::program() const {
    if (programFolder_.isEmpty())
        return {};
    const QFileInfo file(QDir(programFolder_).filePath(QString::fromLatin1(programName)));
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

bool KorvalaLinkOpener::open(const QUrl& url) {
    lastRoute_ = Route::none;
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("korvala")) {
        const QString link = url.toString(QUrl::FullyEncoded);
        if (routes_.sendToRunning && routes_.sendToRunning(link)) {
            lastRoute_ = Route::running;
            return true;
        }
        // A start while another Korvala is coming up is safe: the later one hands the link to
        // the earlier and exits.
        if (const QString korvala = program();
            !korvala.isEmpty() && routes_.start && routes_.start(korvala, {link})) {
            lastRoute_ = Route::started;
            return true;
        }
    }
    if (routes_.openWithDesktop && routes_.openWithDesktop(url)) {
        lastRoute_ = Route::desktop;
        return true;
    }
    return false;
}

}  // namespace korvala::widget
