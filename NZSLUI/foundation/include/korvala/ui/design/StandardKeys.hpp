#pragma once
// The desktop's standard keys, with the usual key where the platform theme gives none (some
// themes leave Quit or Close without one), and the keys that close a secondary window.
#include <QKeySequence>
#include <QList>

class QAction;
class QWidget;

namespace korvala::ui {

/// The platform's keys for `key`; `fallback` alone when the platform has none.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence& fallback);

/// Gives `action` the platform's keys for `key`, or `fallback` where there are none.
void setStandardShortcut(QAction& action, QKeySequence::StandardKey key,
                         const QKeySequence& fallback);

/// Close (Ctrl+W where the platform gives none) and Escape close `window`, from anywhere in it.
/// Returns the action that holds those keys (owned by the window).
QAction* closesOnKeys(QWidget& window);

}  // namespace korvala::ui
