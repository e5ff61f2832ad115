/*
 * Shows a sign entry in a window of its own, with its own router and screen factory. The pane gets
 * its pages through a callback to entryPage, the toolbar repeats the pane's actions, and the
 * window title follows the page's model. The sign's history starts when the window is shown, not
 * in the constructor.
 */
#include "korvala/ui/shell/SignWindow.hpp"

#include <QToolBar>

#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/StandardKeys.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"

namespace korvala::ui {

// The bar is refilled whole each time, which keeps back and forward ahead of the page's own items.
// The toolbar is the connection's context, so refilling ends when it is destroyed.
void followEntryPane(QToolBar& toolbar, SignEntryPane& pane) {
    auto refresh = [&toolbar, &pane] {
        toolbar.clear();
        toolbar.addAction(pane.backAction());
        toolbar.addAction(pane.forwardAction());
        toolbar.addActions(pane.toolbarItems());
    };
    // The first fill is done by hand, since the signal reports only later changes.
    refresh();
    QObject::connect(&pane, &Page::toolbarItemsChanged, &toolbar, refresh);
}

SignWindow::SignWindow(std::int64_t signID, AppContext& app, WindowOpener opener,
                       const ScreenFactory::Maker& makeScreens, KeyedClipSource* clips,
                       QWidget* parent)
    : QMainWindow(parent),
      signID_(signID),
      window_(app, std::make_unique<Router>(false), std::move(opener)),
      screens_(ScreenFactory::make(makeScreens, window_, clips)) {
    // Closing deletes the window, so it must be created with new and not be deleted again by its
    // opener.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(minimumWindowSize);
    toolbar_ = addToolBar(QString());
    toolbar_->setMovable(false);
    tabReachesToolbarButtons(*toolbar_);
    pane_ = new SignEntryPane(
        window_.router(), &window_.playbackTransport(), &window_.focusedValues(),
        [this](std::int64_t id, QWidget* parent) {
            // The window is titled with the gloss of the sign it shows.
            SignPage* page = screens_->entryPage(id, parent);
            if (page) {
                auto follow = [this, page] { setWindowTitle(page->model().title(false)); };
                connect(&page->model(), &SignPageModel::signChanged, this, follow);
                connect(&page->model(), &SignPageModel::stateChanged, this, follow);
                // Titles the window at once, without waiting for the model's first signal.
                follow();
            }
            return page;
        },
        this);
    setCentralWidget(pane_);
    followEntryPane(*toolbar_, *pane_);
    bindAboutSheet(window_.router(), app.updater(), this);
    closesOnKeys(*this);
    resize(640, 760);
}

SignWindow::~SignWindow() {
    // The pane and its page use the window's router and transport, which go before the base
    // class deletes its children.
    delete takeCentralWidget();
}

// Does nothing once the history has a current sign, so showing the window again does not start it
// over.
void SignWindow::startHistory() {
    auto& mac = window_.router().mac();
    if (mac.history().current)
        return;
    // The history is changed on a copy, then handed back whole through setHistory.
    SignHistory history = mac.history();
    history.start(signID_);
    mac.setHistory(std::move(history));
}

void SignWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    startHistory();
}

}  // namespace korvala::ui
