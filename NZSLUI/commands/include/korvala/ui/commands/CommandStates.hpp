#pragma once
// The menu-bar commands of a window: their menus, titles, shortcuts and enabled states, worked
// out from what the active window publishes (its focused sign, retake action, sign pane history
// and video transport), the text the keyboard is in, and whether there is a user-data store. Kept
// free of widgets so that the rules are checked on their own; the menu bar applies them to one
// shared set of actions.
#include <QKeyCombination>
#include <QString>
#include <optional>
#include <span>

#include "korvala/ui/focus/FocusedSign.hpp"

namespace korvala::ui {

enum class Command {
    about,
    newList,
    retakeChallenge,
    cut,
    copy,
    paste,
    selectAll,
    searchDictionary,
    back,
    forward,
    goToday,
    goChallenge,
    goPractice,
    goDictionary,
    goRecent,
    goFavourites,
    playPause,
    previousFrame,
    nextFrame,
    slower,
    faster,
    mirror,
    saveSign,
    copyLink,
    share,
    openInNewWindow,
};

enum class CommandMenu { help, file, edit, go, video, sign };

struct CommandSpec {
    Command command;
    CommandMenu menu;
    /// No key when `key` is Qt::Key_unknown.
    QKeyCombination shortcut;
    /// A separator goes before this item in its menu.
    bool separatorBefore = false;
    /// The sign pane acts on the key itself, wherever the focused control does not want it
    /// (a text field, a button); the menu item only shows it.
    bool keyOfThePane = false;
};

/// Every command in menu order.
std::span<const CommandSpec> commandSpecs();
const CommandSpec& commandSpec(Command command);
/// "File", "Edit", "Go", "Video", "Sign", "Help".
QString menuTitle(CommandMenu menu);

/// What the active window publishes, reduced to what the commands read.
struct CommandInputs {
    struct History {
        bool canGoBack = false;
        bool canGoForward = false;
    };
    struct Transport {
        bool isPlaying = true;
        float rate = 1.0F;
        bool isMirrored = false;
    };
    bool hasUserData = false;
    std::optional<FocusedSign> sign;
    bool hasRetake = false;
    std::optional<History> browsing;
    /// A page is pushed over the window's root page: Back leaves it before the sign history.
    bool pagePushed = false;
    std::optional<Transport> transport;
    /// The line edit or text box that has the keyboard; absent when the keyboard is elsewhere.
    struct Text {
        bool readOnly = false;
        /// A password's characters are never copied out of it.
        bool concealed = false;
        bool hasSelection = false;
        bool isEmpty = true;
        /// The clipboard holds something the text would take.
        bool clipboardFits = false;
    };
    std::optional<Text> text;
};

struct CommandState {
    CommandState() = default;
    CommandState(QString title, bool enabled, bool visible = true,
                 std::optional<bool> checked = std::nullopt)
        : title(std::move(title)), enabled(enabled), visible(visible), checked(checked) {}

    QString title;
    bool enabled = false;
    /// False only for the share item while no sign is focused: it is left out, not disabled.
    bool visible = true;
    /// Only for "Mirror".
    std::optional<bool> checked;
};

CommandState commandState(Command command, const CommandInputs& inputs);

}  // namespace korvala::ui
