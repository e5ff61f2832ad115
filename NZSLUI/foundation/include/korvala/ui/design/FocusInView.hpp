#pragma once
// The keyboard's place kept in sight: when the program, the keyboard or a shortcut moves the
// focus onto a control inside a scrolled page, the page scrolls until the control shows, with
// some room around it (the captions under a row of hands, the next line of a field). Qt does so
// only for Tab moves it handles inside the scroll area itself; a screen that hands the keyboard
// on (to the hands after an answer, to the result's next step) would leave it off the page's
// visible end. The page keeps following the control while what was shown with it is laid out
// or arrives (a line of glosses above it), until the learner clicks, scrolls or types. A click
// puts the focus on what shows already, so it scrolls nothing, nor does a window coming back
// to the front. One filter for the whole application. Main thread only.
class QApplication;
class QWidget;

namespace korvala::ui {

/// Installs the filter (once; later calls do nothing).
void keepFocusInView(QApplication& application);

/// Scrolls every scrolled page holding `widget` until it shows, with room around it.
void scrollIntoView(QWidget& widget);

}  // namespace korvala::ui
