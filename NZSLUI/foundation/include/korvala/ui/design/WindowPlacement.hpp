#pragma once
// Where a secondary window first opens: centred on the window it came from, and kept on that
// window's screen. A simple window manager places a new window wherever it was put (often the
// screen's corner, partly off the screen), so the application places it itself. And where a
// window the learner sized and placed comes back at the next start: desktops leave that to the
// program.
#include <string>

class QWidget;

namespace korvala::platform {
class Defaults;
}

namespace korvala::ui {

/// Moves the not yet shown `window` so that its centre is the centre of `over`, within the
/// available area of `over`'s screen (or of the primary screen when `over` is null or hidden,
/// centred there). A window the learner has shown before keeps where it is.
void centreOver(QWidget& window, const QWidget* over);

/// Gives the not yet shown `window` the size and place that `keepPlacement` kept under `key`
/// (and its being maximised or full screen), within the available area of the screen it comes
/// back on, or of the primary screen when it lies on none now. False, and the window as it
/// was, when nothing is kept or what is kept cannot be read.
bool restorePlacement(QWidget& window, const platform::Defaults& defaults, const std::string& key);
/// Keeps `window`'s size and place under `key`. A write that fails is logged: losing the place
/// must not stop the window from closing or the program from ending.
void keepPlacement(const QWidget& window, platform::Defaults& defaults, const std::string& key);

}  // namespace korvala::ui
