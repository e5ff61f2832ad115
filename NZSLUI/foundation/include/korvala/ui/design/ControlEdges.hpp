#pragma once
// The edge that tells a text field, a check box or a radio button from the ground around it.
// The desktop's Fusion style draws it a shade darker than the window: on a dark window it
// cannot be seen at all, and on a light one it stays under the 3:1 a control's boundary needs.
// The application's style draws it again, 3:1 from the control's inside and from the window,
// except where the control shows the keyboard in its edge (a focused field; a multi-line one,
// which the style leaves unmarked, gets the selection's colour). Pop-ups (menus, a combo box's
// or a completer's list, a picker) get an outer edge 3:1 from their inside, the window and a
// striped list's rows; a button that is on (a one-of choice's chosen segment, a toggle such as
// Mirror) is filled at 3:1; a tool button's hover box follows the pointer itself, also when a
// page scrolls, and a button that opens a menu keeps room for its arrow. The keyboard's row in
// a list is ringed at 3:1 from its ground, and the rows keep room for the ring, clear of their
// symbols and text.
#include <QColor>
#include <QPalette>

class QApplication;

namespace korvala::ui {

/// The colour of a control's edge under `palette`: its mid tone, made to stand 3:1 from the
/// base (the control's inside) and the window (the ground).
QColor controlEdgeColour(const QPalette& palette);

/// The edge of a multi-line field while the keyboard is in it: the selection's colour, made to
/// stand 3:1 from the base and the window.
QColor focusedEdgeColour(const QPalette& palette);

/// Wraps the application's style in one that draws those edges, when it is Fusion (another
/// desktop style draws its own). Before the first window and before any palette of the
/// application's own; later calls do nothing.
void installControlEdges(QApplication& application);

}  // namespace korvala::ui
