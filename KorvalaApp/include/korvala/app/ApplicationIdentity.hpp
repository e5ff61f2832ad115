#pragma once
// Who the running program says it is: its name, the name windows show, its desktop file and the
// version of this build (the project's own), as the desktop and the About panel read them.
#include <QString>

namespace korvala::app {

/// The version of this build ("0.1.0").
QString applicationVersion();

/// Gives the application its name "korvala", display name "Korvala", desktop file "korvala"
/// and `applicationVersion()`. Needs the application object.
void describeApplication();

}  // namespace korvala::app
