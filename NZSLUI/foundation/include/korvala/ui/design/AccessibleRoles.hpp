#pragma once
// What Qt's own accessible interfaces leave out, as the accessibility bus (AT-SPI) shows it:
// a window made from a plain widget is a window there, not a filler; a button with a menu opens
// that menu through its action (also a menu that pops at once on a press) and holds the open
// menu as its child; a label can be a heading; a set of checkable buttons of which one is chosen
// is a set of radio buttons, with the chosen one its single Tab stop and the arrow keys moving
// the choice. The interfaces are installed on first use of any of these and stay for the
// process. Main thread only.
#include <QString>
#include <functional>

class QAbstractItemView;
class QModelIndex;

class QButtonGroup;
class QLabel;
class QLineEdit;
class QToolBar;
class QWidget;

namespace korvala::ui {

/// Installs the interfaces for the whole process (once; later calls do nothing). Windows and
/// menu buttons need nothing more; headings and one-of sets are marked below.
void installAccessibleRoles();

/// The label is a heading on the bus (its text its name).
void markHeading(QLabel& label);

/// The group's buttons are radio buttons on the bus. Only the checked button (the first when
/// none is) takes Tab; Left/Up and Right/Down move to the button before or after and choose it,
/// as a click does.
void makeOneOfChoice(QButtonGroup& group);
/// Whether the widget is a button of such a set (and so wants the arrow keys).
bool isInOneOfChoice(const QWidget& widget);

/// The view's rows offer Press on the bus before Toggle: Press makes the row current and opens
/// it with `open`, or, without one, as the view's own activation does (`activated`), so that
/// a screen reader opens a row as a click or Return does. Call before the view is shown.
void openRowsThroughActions(QAbstractItemView& view,
                            std::function<void(const QModelIndex&)> open = {});

/// Names the field's clear button (Qt gives it none) with `name`, and lets Tab reach it while
/// it shows (Qt leaves it to the mouse).
void nameClearButton(QLineEdit& field, const QString& name);

/// Tab reaches the buttons of the toolbar, those there now and those its later actions bring
/// (Qt makes toolbar buttons for the mouse only).
void tabReachesToolbarButtons(QToolBar& toolbar);

/// Return and Enter on a focused button do what Space does (Qt's buttons take Return only as
/// a dialog's default). For the whole process; later calls do nothing.
void installReturnActivatesButtons();

}  // namespace korvala::ui
