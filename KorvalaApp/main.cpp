// korvala: the desktop application. One instance runs per user: a start while another runs hands
// its link or look-up to that instance (or asks it to show its main window) and exits. Otherwise
// the services are made, the main window opens, and then the start's own link or look-up is
// followed.
#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "korvala/app/CompositionRoot.hpp"
#include "korvala/app/MainWindowSetup.hpp"
#include "korvala/media/MediaLogging.hpp"
#include "korvala/ui/commands/KorvalaAppDelegate.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/threads/Executor.hpp"

namespace {

constexpr const char* kUsage =
    "usage: korvala [URL | --look-up TEXT | --look-up-selection]\n"
    "  URL  a link such as korvala://sign/3700 or korvala://search/hello\n";

// With KORVALA_TRACE_NAVIGATION set, the main window's sign and place are written to standard
// error as they change, so that a script can follow what a start or a link did.
void traceNavigation(korvala::ui::Router& router) {
    if (qEnvironmentVariableIsEmpty("KORVALA_TRACE_NAVIGATION"))
        return;
    auto& mac = router.mac();
    QObject::connect(&mac, &korvala::ui::MacNavigator::historyChanged, &mac, [&mac] {
        if (const auto current = mac.history().current)
            std::cerr << "korvala: showing sign " << *current << std::endl;
    });
    QObject::connect(&mac, &korvala::ui::MacNavigator::sidebarChanged, &mac, [&mac] {
        std::cerr << "korvala: showing " << mac.sidebar().title().toStdString() << std::endl;
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    korvala::media::logOnlyWarnings();
    QApplication::setApplicationName(QStringLiteral("korvala"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvala"));
    QApplication::setDesktopFileName(QStringLiteral("korvala"));
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::cout << kUsage;
        return 0;
    }

    korvala::ui::KorvalaAppDelegate delegate;
    korvala::ui::WindowManager* windows = nullptr;
    std::vector<QString> waitingLinks;
    delegate.openURL = [&windows, &waitingLinks](const QString& url) {
        if (!windows) {
            waitingLinks.push_back(url);
            return;
        }
        windows->showMainWindow();
        windows->mainWindow().openURL(url);
    };

    const auto launch = delegate.launch(arguments);
    if (launch == korvala::ui::KorvalaAppDelegate::Launch::handedOver)
        return 0;
    if (launch == korvala::ui::KorvalaAppDelegate::Launch::alone &&
        korvala::ui::InstanceChannel::send(
            korvala::ui::InstanceRequest{korvala::ui::InstanceRequest::Url{QString()}},
            delegate.channel().socketPath())) {
        // A plain start while Korvala runs: the running instance shows its main window.
        return 0;
    }

    korvala::ui::MainThreadExecutor mainThread;
    auto composition =
        korvala::app::compose(korvala::app::StartOptions::fromEnvironment(), mainThread);
    auto window = korvala::app::mainWindowSetup(composition);
    if (composition.dictionaryFailure) {
        std::cerr << "korvala: the dictionary could not be opened: "
                  << *composition.dictionaryFailure << '\n';
    }
    korvala::ui::WindowManager manager(*composition.context, std::move(composition.mainRouter),
                                       std::move(window.setup));
    windows = &manager;
    traceNavigation(manager.mainRouter());
    manager.showMainWindow();
    manager.serve(delegate.services());
    for (const auto& url : waitingLinks)
        manager.mainWindow().openURL(url);
    waitingLinks.clear();
    if (!qEnvironmentVariableIsEmpty("KORVALA_TRACE_NAVIGATION"))
        std::cerr << "korvala: ready" << std::endl;
    return QApplication::exec();
}
