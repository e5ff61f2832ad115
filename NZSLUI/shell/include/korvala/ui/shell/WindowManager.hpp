#pragma once
// The application's windows: the one main window (made on first use at the size and place the
// learner left it at, kept in the defaults; closing it hides it, and "Main Window" (Ctrl+N)
// brings it back), one sign window per sign (opening a sign that has a
// window raises that window), the one Settings window (Ctrl+,), the About screen of the
// window in use (window-modal) and the About panel of "About Korvala". Every window gets the same
// menu bar of shared commands, whose states follow the window in use. Main thread only.
#include <QAction>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/commands/KorvalaCommands.hpp"
#include "korvala/ui/shell/RootView.hpp"
#include "korvala/ui/shell/ScreenFactory.hpp"
#include "korvala/ui/shell/SignWindow.hpp"

class QLabel;
class QMainWindow;
class QMessageBox;
class QWidget;

namespace korvala::ui {

class KorvalaServices;

/// What the application hands the window manager beside its services.
struct WindowSetup {
    /// The Settings window's content; empty: the settings without a sync folder chooser.
    std::function<QWidget*(QWidget* parent)> makeSettings;
    /// Each window's screen factory; empty: the application's own.
    ScreenFactory::Maker makeScreens;
    /// Why the dictionary could not be opened; the main window then says so.
    std::optional<QString> dictionaryFailure;
    /// The application's keyed clips (not owned; must outlive the manager); null: clips
    /// play plain.
    KeyedClipSource* clips = nullptr;
};

class WindowManager : public QObject {
    Q_OBJECT
  public:
    using Setup = WindowSetup;
    /// Where the main window's size and place are kept between starts.
    static constexpr const char* mainGeometryKey = "window.mainGeometry";

    /// `app` must outlive the manager; the main router becomes the main window's.
    WindowManager(AppContext& app, std::unique_ptr<Router> mainRouter, Setup setup = {},
                  QObject* parent = nullptr);
    ~WindowManager() override;

    AppContext& app() const noexcept { return app_; }
    WindowContext& mainContext() noexcept { return *mainContext_; }
    Router& mainRouter() noexcept { return mainContext_->router(); }
    KorvalaCommands& commands() noexcept { return *commands_; }

    /// The main window, made on first use. A window made on a router that has not moved yet
    /// opens on "Sign of the Day", so a start greets the learner with today's sign.
    RootView& mainWindow();
    /// Shows the main window (making it when needed) in front.
    void showMainWindow();
    /// Brings a visible main window to the front; false when it is not shown.
    bool raiseMainWindow();

    /// Opens a sign in a window of its own, or raises the window already showing it.
    SignWindow* openSignWindow(std::int64_t signID);
    SignWindow* signWindow(std::int64_t signID) const;

    /// Shows the Settings window, made once and kept while it lives.
    QWidget* showSettings();
    QWidget* settingsWindow() const { return settings_; }

    /// Opens the About screen over the window in use (the main window when none is).
    void showAbout();
    /// Shows the About panel of Help ▸ "About Korvala": the application's name, icon, version
    /// and credits, one panel at a time, in front.
    AboutPanel* showAboutPanel();
    AboutPanel* aboutPanel() const { return aboutPanel_; }

    /// Says `text` to the learner in a message over the main window, brought to the front.
    QMessageBox* tell(const QString& text);
    /// Shows `text` on a banner across the top of the main window, which stays until the
    /// program ends; a text already shown there is not shown twice. `action`, when given, is
    /// offered as a button beside the text.
    QLabel* showBanner(const QString& text, QAction* action = nullptr);

    /// Hands the main window's router to the look-up service and lets it raise or open the
    /// main window.
    void serve(KorvalaServices& services);

    QAction* mainWindowAction() const noexcept { return mainWindowAction_; }
    QAction* settingsAction() const noexcept { return settingsAction_; }
    QAction* quitAction() const noexcept { return quitAction_; }

  private:
    void addMenus(QMainWindow& window);
    void placeMainWindow();
    void followFocus();
    WindowOpener opener();
    QWidget* requestingWindow() const;

    AppContext& app_;
    std::unique_ptr<WindowContext> mainContext_;
    std::unique_ptr<ScreenFactory> mainScreens_;
    std::unique_ptr<KorvalaCommands> commands_;
    Setup setup_;
    QAction* mainWindowAction_;
    QAction* settingsAction_;
    QAction* quitAction_;
    std::unique_ptr<RootView> main_;
    // Held as QObjects and read through signWindowOf(): a window being torn down is no longer a
    // SignWindow (its destroyed() comes from ~QWidget), so converting its pointer to one would be
    // undefined; qobject_cast answers null instead.
    std::map<std::int64_t, QPointer<QObject>> signWindows_;
    QPointer<QWidget> settings_;
    QPointer<AboutPanel> aboutPanel_;
};

}  // namespace korvala::ui
