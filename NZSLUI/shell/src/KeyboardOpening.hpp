#pragma once
// A window opened by its shortcut shows the keyboard's place at once, as after a Tab: its first
// control gets the keyboard by a key, so that its ring shows. Opened with the pointer (a menu
// clicked), it gets the keyboard as any window coming to the front does.
#include <QWidget>
#include <functional>

class QAction;

namespace korvala::ui {

/// Runs `open` each time `action` is triggered while `context` lives; when the trigger was the
/// action's shortcut, the window `open` returns (none: nothing more) gets the keyboard by
/// `giveKeyboardByKey`.
void opensWindowByKeys(QAction& action, QObject& context, std::function<QWidget*()> open);

/// Puts the keyboard on `window`'s focused control, or its first one that takes Tab, as a
/// shortcut does: now when the window is active, else as soon as it becomes so (the keyboard
/// given to a window that is not yet active is given again by its activation, as by no key).
void giveKeyboardByKey(QWidget& window);

}  // namespace korvala::ui
