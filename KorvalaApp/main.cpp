// korvala: the desktop application. One instance runs per store of the learner's data: a start
// while another runs hands its link or look-up to that instance (or asks it to show its main
// window) and exits. Otherwise the services are made, the main window opens, and then the start's
// own link or look-up is followed.
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <vector>

#include "korvala/app/ApplicationIdentity.hpp"
#include "korvala/app/CompositionRoot.hpp"
#include "korvala/app/ExitTeardown.hpp"
#include "korvala/app/MainWindowSetup.hpp"
#include "korvala/app/StartNotice.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/media/MediaLogging.hpp"
#include "korvala/ui/app/CoreLogging.hpp"
#include "korvala/ui/commands/KorvalaAppDelegate.hpp"
#include "korvala/ui/design/ApplicationIcon.hpp"
#include "korvala/ui/design/DesktopColourScheme.hpp"
#include "korvala/ui/shell/WaitingSaves.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"

namespace {

constexpr const char* kUsage =
    "usage: korvala [URL | --look-up TEXT | --look-up-selection]\n"
    "  URL  a link such as korvala://sign/3700 or korvala://search/hello\n";

// With KORVALA_TRACE_NAVIGATION set, the resource folder in use, and the main window's sign and
// place as they change, are written to standard error, so that a script can follow what a
// start or a link did.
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

// The end of a session (SIGTERM at log-out, SIGHUP when the terminal goes, SIGINT from Ctrl+C)
// quits through the event loop as the Quit command does, so the stores are closed and their
// logs folded into the main files. The handler only writes the signal's number to a pipe that
// the loop watches. It is in place from the process's first moment: until the loop runs there
// is nothing a quit would close that an ending does not, so the signal then ends the process
// at once rather than wait for a loop that may be seconds away.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t loopWatches = 0;

extern "C" void onEndingSignal(int number) {
    if (!loopWatches) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void catchEndingSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        std::perror("korvala: cannot watch for the end of the session");
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

// From here on an ending signal quits through the loop.
void quitOnEndingSignals(QObject* owner) {
    if (signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    loopWatches = 1;
}

}  // namespace

int main(int argc, char** argv) {
    catchEndingSignals();
    korvala::keying::keepFrameBuffersMapped();
    QApplication application(argc, argv);
    korvala::ui::installCoreLogging();
    korvala::media::logOnlyWarnings();
    korvala::app::describeApplication();
    QApplication::setWindowIcon(korvala::ui::applicationIcon());
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::cout << kUsage;
        return 0;
    }

    auto options = korvala::app::StartOptions::fromEnvironment();
    // One instance per store: the lock is held on the learner's data folder.
    korvala::ui::KorvalaAppDelegate delegate(korvala::ui::InstanceChannel::defaultSocketPath(),
                                             options.userDataFile.parent_path());
    korvala::ui::WindowManager* windows = nullptr;
    std::vector<QString> waitingLinks;
    std::vector<QString> waitingTexts;
    delegate.openURL = [&windows, &waitingLinks](const QString& url) {
        if (!windows) {
            waitingLinks.push_back(url);
            return;
        }
        windows->showMainWindow();
        windows->mainWindow().openURL(url);
    };
    delegate.tell = [&windows, &waitingTexts](const QString& text) {
        std::cerr << "korvala: " << text.toStdString() << std::endl;
        if (!windows) {
            waitingTexts.push_back(text);
            return;
        }
        windows->tell(text);
    };
    std::vector<QString> waitingBanners;
    delegate.warn = [&windows, &waitingBanners](const QString& text) {
        std::cerr << "korvala: " << text.toStdString() << std::endl;
        if (!windows) {
            waitingBanners.push_back(text);
            return;
        }
        windows->showBanner(text);
    };
    // The data is another instance's now: nothing more is saved here, and Quit is offered.
    std::vector<QString> waitingLosses;
    delegate.lose = [&windows, &waitingLosses](const QString& text) {
        std::cerr << "korvala: " << text.toStdString() << std::endl;
        if (!windows) {
            waitingLosses.push_back(text);
            return;
        }
        windows->showBanner(text, windows->quitAction());
    };

    using Launch = korvala::ui::KorvalaAppDelegate::Launch;
    switch (delegate.launch(arguments)) {
        case Launch::handedOver:
            return 0;
        case Launch::failed:
            korvala::app::tellAtStart(delegate.failure());
            return 1;
        case Launch::alone:
            // Runs, but later starts cannot reach this one.
            std::cerr << "korvala: " << delegate.failure().toStdString() << '\n';
            break;
        case Launch::serving:
            break;
    }

    // The desktop's dark setting, before any window is made, so the first one is drawn in it.
    korvala::ui::followDesktopColourScheme(application);
    korvala::ui::MainThreadExecutor mainThread;
    if (!qEnvironmentVariableIsEmpty("KORVALA_TRACE_NAVIGATION"))
        std::cerr << "korvala: resources in " << options.resources.string() << std::endl;
    // A store another program holds, or on a disk that reported an error, is offered again
    // until it opens or the learner quits; nothing is moved aside for it.
    options.askToTryAgain = [](const std::string& why) {
        return korvala::app::askToTryAgainAtStart(QString::fromStdString(why));
    };
    auto composition = korvala::app::compose(options, mainThread);
    if (composition.quitAtStart)
        return 1;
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
    korvala::app::showUserDataNotice(manager.mainWindow(), composition);
    manager.serve(delegate.services());
    for (const auto& url : waitingLinks)
        manager.mainWindow().openURL(url);
    waitingLinks.clear();
    for (const auto& text : waitingTexts)
        manager.tell(text);
    waitingTexts.clear();
    for (const auto& text : waitingBanners)
        manager.showBanner(text);
    waitingBanners.clear();
    for (const auto& text : waitingLosses)
        manager.showBanner(text, manager.quitAction());
    waitingLosses.clear();
    const auto& userData = composition.context->userData();
    if (userData)
        new korvala::ui::SavesWaitingNotice(userData->waitingSaves(), manager.mainWindow());
    quitOnEndingSignals(&application);
    // Qt ends the process with exit(1) from inside the loop when the display server goes: the
    // threads are then stopped before anything they use is destroyed (the windows are left up,
    // never to be drawn again). Players first, as they feed the recordings of the keyed videos;
    // then the interface's workers, whose jobs wait on the clip cache; then the recordings'
    // writers (a finishing one hands its render to the cache), the cache and the store, whose
    // queues join their threads; last Qt's own pool.
    const korvala::app::ExitTeardown teardown([&composition] {
        korvala::ui::FfmpegPlayerEngine::stopEveryDecoder();
        // The start's own background work (the sign index paints its thumbnails with Qt) ends
        // before Qt's objects go.
        if (composition.background)
            composition.background->waitForDone();
        if (composition.context) {
            composition.context->workers().dictionary.waitForDone();
            composition.context->workers().general.waitForDone();
        }
        if (composition.keyedVideos)
            composition.keyedVideos->stopRecording();
        composition.clipCache.reset();
        composition.keyedVideos.reset();
        QThreadPool::globalInstance()->clear();
        QThreadPool::globalInstance()->waitForDone();
    });
    if (!qEnvironmentVariableIsEmpty("KORVALA_TRACE_NAVIGATION"))
        std::cerr << "korvala: ready" << std::endl;
    const int code = QApplication::exec();
    // Every way out comes here: saves still waiting for another program are tried a while
    // longer, and given up only when the learner says so.
    if (userData)
        korvala::ui::finishWaitingSaves(userData->waitingSaves(), &manager.mainWindow());
    return code;
}
