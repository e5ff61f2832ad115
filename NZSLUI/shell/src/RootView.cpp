/*
 * Fills the main window with the normal root view, or with a failure view when a dictionary
 * failure is passed in, and steers the window's router to links it is given.
 */
#include "korvala/ui/shell/RootView.hpp"

#include "korvala/ui/design/FailedToOpenView.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"

namespace korvala::ui {

// Returns false and leaves the router as it is when the URL does not parse to a route.
bool arriveAtLink(Router& router, const QString& url) {
    const auto route = AppRoute::fromURL(url.toStdString());
    if (!route)
        return false;
    router.arrive(*route);
    return true;
}

RootView::RootView(WindowContext& window, ScreenFactory& screens,
                   std::optional<QString> dictionaryFailure, QWidget* parent)
    : QMainWindow(parent), window_(window) {
    setObjectName(QStringLiteral("main"));
    // Bound before the choice of view, so it is in place for both.
    bindAboutSheet(window_.router(), window_.app().updater(), this);
    if (dictionaryFailure) {
        auto* failed = new FailedToOpenView(*dictionaryFailure, this);
        failed->setMinimumSize(MacRootView::minimumWindowSize);
        setCentralWidget(failed);
        setWindowTitle(QStringLiteral("Korvala"));
    } else {
        root_ = new MacRootView(window_, screens, this);
        setCentralWidget(root_);
        // root_ is made only in this branch, and followTitle relies on it.
        connect(root_, &MacRootView::titleChanged, this, &RootView::followTitle);
        followTitle();
    }
    resize(1280, 800);
}

RootView::~RootView() = default;

bool RootView::openURL(const QString& url) {
    return arriveAtLink(window_.router(), url);
}

void RootView::followTitle() {
    setWindowTitle(root_->title());
}

}  // namespace korvala::ui
