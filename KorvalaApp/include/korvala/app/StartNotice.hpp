#pragma once
// Says why a start did not open a window where the learner sees it: a start from the desktop
// has no terminal, so a line on standard error alone would go unseen.
#include <QString>

namespace korvala::app {

/// Where a notice was shown.
enum class NoticeShown { notification, window };

/// Shows `text` as a desktop notification (org.freedesktop.Notifications on the session bus)
/// or, when no notification service answers, in a small window, and waits until that window is
/// closed. The text also goes to standard error.
NoticeShown tellAtStart(const QString& text);

}  // namespace korvala::app
