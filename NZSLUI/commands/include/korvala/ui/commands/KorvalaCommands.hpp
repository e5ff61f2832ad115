#pragma once
// The menu bar's commands as one shared set of actions: every window's menu bar is built from
// them, and their titles, enabled and checked states follow the active window (its focused
// sign, retake action, sign pane history and video transport, and the text the keyboard is in
// for the Edit menu's Cut, Copy, Paste and Select All). Navigation acts on the main window's
// router. Main thread only.
#include <QAction>
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/commands/CommandStates.hpp"
#include "korvala/userdata/UserDataStore.hpp"

class QMenuBar;

namespace korvala::ui {

class FocusedText;
class FocusedValues;
class Router;
class SignShareMenu;

class KorvalaCommands : public QObject {
    Q_OBJECT
  public:
    /// `router` (the main window's) must outlive the commands; `userData` may be null.
    KorvalaCommands(Router& router, userdata::UserDataStore* userData,
                    std::optional<media::IllustrationStore> illustrations = std::nullopt,
                    QObject* parent = nullptr);
    ~KorvalaCommands() override;

    /// The values of the window the learner is using; null when none publishes any.
    void setActiveWindow(FocusedValues* values);
    FocusedValues* activeWindow() const noexcept { return values_; }

    /// Opens a sign in a window of its own.
    std::function<void(std::int64_t signID)> openSignWindow;
    /// Shows the about panel; by default a modal `AboutPanel`.
    std::function<void()> showAbout;

    QAction* action(Command command) const { return actions_.at(command); }
    /// The menu behind the share item, for the focused sign; null while none is focused.
    SignShareMenu* shareMenu() const noexcept { return shareMenu_; }

    /// Adds the menus, in order File, Edit, Go, Video, Sign, Help, to a window's menu bar, each
    /// opened by Alt and its first letter, and F10 opening the first.
    void populate(QMenuBar& bar) const;

    /// What the active window publishes now.
    CommandInputs inputs() const;
    /// Brings every action up to date with `inputs()`.
    void refresh();

  private:
    void perform(Command command);
    void watch();

    Router& router_;
    userdata::UserDataStore* userData_;
    std::optional<media::IllustrationStore> illustrations_;
    FocusedValues* values_ = nullptr;
    FocusedText* text_ = nullptr;
    std::map<Command, QAction*> actions_;
    SignShareMenu* shareMenu_ = nullptr;
    std::optional<std::int64_t> shareMenuSign_;
    std::vector<QMetaObject::Connection> watching_;
};

}  // namespace korvala::ui
