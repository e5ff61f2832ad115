#pragma once
// Where a secondary window first opens: centred on the window it came from, and kept on that
// window's screen. A simple window manager places a new window wherever it was put (often the
// screen's corner, partly off the screen), so the application places it itself.
class QWidget;

namespace korvala::ui {

/// Moves the not yet shown `window` so that its centre is the centre of `over`, within the
/// available area of `over`'s screen (or of the primary screen when `over` is null or hidden,
/// centred there). A window the learner has shown before keeps where it is.
void centreOver(QWidget& window, const QWidget* over);

}  // namespace korvala::ui
