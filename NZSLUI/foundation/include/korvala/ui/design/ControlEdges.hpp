#pragma once
// The edge that tells a text field, a check box or a radio button from the ground around it.
// The desktop's Fusion style draws it a shade darker than the window: on a dark window it
// cannot be seen at all, and on a light one it stays under the 3:1 a control's boundary needs.
// The application's style draws it again, 3:1 from the control's inside and from the window,
// except where the control shows the keyboard in its edge (a focused field).
#include <QColor>
#include <QPalette>

class QApplication;

namespace korvala::ui {

/// The colour of a control's edge under `palette`: its mid tone, made to stand 3:1 from the
/// base (the control's inside) and the window (the ground).
QColor controlEdgeColour(const QPalette& palette);

/// Wraps the application's style in one that draws those edges, when it is Fusion (another
/// desktop style draws its own). Before the first window and before any palette of the
/// application's own; later calls do nothing.
void installControlEdges(QApplication& application);

/// Whether the application's style draws the edges.
bool controlEdgesInstalled();

}  // namespace korvala::ui
