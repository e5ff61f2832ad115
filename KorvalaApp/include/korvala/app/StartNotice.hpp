#pragma once
// Says why a start did not open a window where the learner sees it: a start from the desktop
// has no terminal, so a line on standard error alone would go unseen.
#include <QString>

class QWidget;

namespace korvala::app {

struct Composition;

/// Where a notice was shown.
enum class NoticeShown { notification, window };

/// Shows `text` as a desktop notification (org.freedesktop.Notifications on the session bus)
/// or, when no notification service answers, in a small window, and waits until that window is
/// closed. The text also goes to standard error.
NoticeShown tellAtStart(const QString& text);

/// Asks in a small window, `text` saying why the saved data cannot be opened now, with the
/// buttons "Try again" and "Quit", and waits for the answer: true when the learner chose to try
/// again. The text also goes to standard error.
bool askToTryAgainAtStart(const QString& text);

/// Shows `app.userDataNotice` (when there is one) in a window over `parent`, which `app`
/// outlives. The copies it names are forgotten only when the learner closes it: a quit or the
/// end of the session with the notice open leaves them to be told of at the next start.
void showUserDataNotice(QWidget& parent, const Composition& app);

}  // namespace korvala::app
