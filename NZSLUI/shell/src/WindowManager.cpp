#include "korvala/ui/shell/WindowManager.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <string>

#include "KeyboardOpening.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/commands/KorvalaServices.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/FocusInView.hpp"
#include "korvala/ui/design/FocusRing.hpp"
#include "korvala/ui/design/StandardKeys.hpp"
#include "korvala/ui/design/WindowPlacement.hpp"
#include "korvala/ui/shell/KorvalaSettings.hpp"

namespace korvala::ui {

namespace {

void bringToFront(QWidget& window) {
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

SignWindow* signWindowOf(const QPointer<QObject>& held) {
    return qobject_cast<SignWindow*>(held.data());
}

// Keeps a window's size and place each time it is closed.
class KeepsPlacement final : public QObject {
  public:
    KeepsPlacement(QWidget& window, std::shared_ptr<platform::Defaults> defaults, std::string key)
        : QObject(&window), defaults_(std::move(defaults)), key_(std::move(key)) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Close)
            keepPlacement(*static_cast<QWidget*>(watched), *defaults_, key_);
        return false;
    }

  private:
    std::shared_ptr<platform::Defaults> defaults_;
    std::string key_;
};

}  // namespace

WindowManager::WindowManager(AppContext& app, std::unique_ptr<Router> mainRouter, Setup setup,
                             QObject* parent)
    : QObject(parent), app_(app), setup_(std::move(setup)) {
    // Quiet texts take the palette's placeholder colour, which some desktop palettes make too
    // faint to read.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        keepPlaceholderReadable(*application);
        keepFocusInView(*application);
    }
    installAccessibleRoles();
    installReturnActivatesButtons();
    FocusRing::install();
    mainContext_ = std::make_unique<WindowContext>(app_, std::move(mainRouter), opener());
    mainScreens_ = ScreenFactory::make(setup_.makeScreens, *mainContext_, setup_.clips);
    commands_ = std::make_unique<KorvalaCommands>(mainContext_->router(), app_.userData().get(),
                                                  app_.illustrations());
    commands_->openSignWindow = [this](std::int64_t signID) { openSignWindow(signID); };
    commands_->showAbout = [this] { showAboutPanel(); };
    // The navigation commands act on the main window, so it comes forward for them, also from a
    // sign window or after it was closed.
    for (const Command command :
         {Command::searchDictionary, Command::goToday, Command::goChallenge, Command::goPractice,
          Command::goDictionary, Command::goRecent, Command::goFavourites})
        connect(commands_->action(command), &QAction::triggered, this,
                &WindowManager::showMainWindow);

    mainWindowAction_ = new QAction(localised("Main Window"), this);
    mainWindowAction_->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_N));
    connect(mainWindowAction_, &QAction::triggered, this, &WindowManager::showMainWindow);
    settingsAction_ = new QAction(localised("Settings…"), this);
    settingsAction_->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    settingsAction_->setMenuRole(QAction::PreferencesRole);
    opensWindowByKeys(*settingsAction_, *this, [this] { return showSettings(); });
    quitAction_ = new QAction(localised("Quit Korvala"), this);
    // Some platform themes give Quit no key.
    setStandardShortcut(*quitAction_, QKeySequence::Quit,
                        QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    connect(qApp, &QApplication::focusChanged, this, &WindowManager::followFocus);
}

WindowManager::~WindowManager() {
    // Windows first: their screens use the contexts and the commands.
    // Taken out of the map first, so that a window's destroyed() finds nothing to erase.
    auto windows = std::move(signWindows_);
    signWindows_.clear();
    for (auto& [id, window] : windows)
        delete window.data();
    delete settings_.data();
    delete aboutPanel_.data();
    // A program that ends with its main window open (Quit, the session ending) keeps its place
    // too; a closed one kept it as it closed.
    if (main_ && main_->isVisible())
        keepPlacement(*main_, *app_.defaults(), mainGeometryKey);
    main_.reset();
}

WindowOpener WindowManager::opener() {
    return WindowOpener{[this] { showMainWindow(); },
                        [this](std::int64_t signID) { openSignWindow(signID); }};
}

RootView& WindowManager::mainWindow() {
    if (!main_) {
        auto& mac = mainRouter().mac();
        if (mac.sidebar() == MacSidebarItem::dictionary() && mac.pagePath().empty() &&
            !mac.history().current && mac.searchTerm().empty())
            mac.setSidebar(MacSidebarItem::today());
        main_ = std::make_unique<RootView>(*mainContext_, *mainScreens_, setup_.dictionaryFailure);
        placeMainWindow();
        addMenus(*main_);
        commands_->setActiveWindow(&mainContext_->focusedValues());
    }
    return *main_;
}

void WindowManager::showMainWindow() {
    bringToFront(mainWindow());
}

QWidget* WindowManager::requestingWindow() const {
    // The window the learner works in asked for it; with none active, the main window.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return main_.get();
}

bool WindowManager::raiseMainWindow() {
    if (!main_ || !main_->isVisible())
        return false;
    bringToFront(*main_);
    return true;
}

SignWindow* WindowManager::openSignWindow(std::int64_t signID) {
    if (auto* shown = signWindow(signID)) {
        bringToFront(*shown);
        return shown;
    }
    auto* window = new SignWindow(signID, app_, opener(), setup_.makeScreens, setup_.clips);
    addMenus(*window);
    signWindows_[signID] = window;
    centreOver(*window, requestingWindow());
    connect(window, &QObject::destroyed, this, [this, signID](QObject* gone) {
        // A newer window of the same sign may have taken the place meanwhile: it stays.
        const auto found = signWindows_.find(signID);
        if (found != signWindows_.end() && (found->second == gone || found->second.isNull()))
            signWindows_.erase(found);
    });
    bringToFront(*window);
    return window;
}

SignWindow* WindowManager::signWindow(std::int64_t signID) const {
    const auto found = signWindows_.find(signID);
    return found == signWindows_.end() ? nullptr : signWindowOf(found->second);
}

QWidget* WindowManager::showSettings() {
    if (!settings_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(localised("Settings"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(setup_.makeSettings ? setup_.makeSettings(window)
                                              : new KorvalaSettings(app_, {}, window));
        closesOnKeys(*window);
        settings_ = window;
        centreOver(*window, requestingWindow());
    }
    bringToFront(*settings_);
    return settings_;
}

void WindowManager::showAbout() {
    for (auto& [id, held] : signWindows_) {
        SignWindow* window = signWindowOf(held);
        if (window && window->isActiveWindow()) {
            window->context().router().setShowingAbout(true);
            return;
        }
    }
    showMainWindow();
    mainRouter().setShowingAbout(true);
}

AboutPanel* WindowManager::showAboutPanel() {
    if (!aboutPanel_) {
        // A window of the application's own, not of one window: it stays when its opener goes.
        aboutPanel_ = new AboutPanel;
        aboutPanel_->setAttribute(Qt::WA_DeleteOnClose);
    }
    bringToFront(*aboutPanel_);
    return aboutPanel_;
}

QMessageBox* WindowManager::tell(const QString& text) {
    showMainWindow();
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Korvala"), text,
                                QMessageBox::Ok, &mainWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

QLabel* WindowManager::showBanner(const QString& text, QAction* action) {
    showMainWindow();
    RootView& window = mainWindow();
    for (auto* shown : window.findChildren<QLabel*>(QStringLiteral("banner"))) {
        if (shown->text() == text)
            return shown;
    }
    // A bar of its own that the learner cannot move, float or hide from the window's menu.
    auto* bar = new QToolBar(&window);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    auto* label = new QLabel(text, bar);
    label->setObjectName(QStringLiteral("banner"));
    label->setWordWrap(true);
    label->setContentsMargins(8, 4, 8, 4);
    // Across the window, not wrapped into the narrow width a wrapping label asks for.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(label);
    if (action)
        bar->addAction(action);
    window.addToolBarBreak(Qt::TopToolBarArea);
    window.addToolBar(Qt::TopToolBarArea, bar);
    return label;
}

void WindowManager::serve(KorvalaServices& services) {
    services.raiseMainWindow = [this] { return raiseMainWindow(); };
    services.openMainWindow = [this] { showMainWindow(); };
    services.setRouter(&mainRouter());
}

void WindowManager::placeMainWindow() {
    // At the size and place of the last start; the window's own 1280x800 the first time.
    restorePlacement(*main_, *app_.defaults(), mainGeometryKey);
    new KeepsPlacement(*main_, app_.defaults(), mainGeometryKey);
}

void WindowManager::addMenus(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    commands_->populate(*bar);
    const auto menus = bar->actions();
    if (menus.isEmpty() || !menus.front()->menu())
        return;
    QMenu* file = menus.front()->menu();
    QAction* first = file->actions().value(0);
    file->insertAction(first, mainWindowAction_);
    file->insertAction(first, settingsAction_);
    file->insertSeparator(first);
    file->addSeparator();
    file->addAction(quitAction_);
}

void WindowManager::followFocus() {
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return;
    if (main_ && active == main_.get()) {
        commands_->setActiveWindow(&mainContext_->focusedValues());
        return;
    }
    for (auto& [id, held] : signWindows_) {
        SignWindow* window = signWindowOf(held);
        if (window && active == window) {
            commands_->setActiveWindow(&window->context().focusedValues());
            return;
        }
    }
}

}  // namespace korvala::ui
