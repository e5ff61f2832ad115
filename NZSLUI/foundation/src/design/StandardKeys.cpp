#include "korvala/ui/design/StandardKeys.hpp"

#include <QAction>
#include <QWidget>

namespace korvala::ui {

QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    keys.removeAll(QKeySequence());
    if (keys.isEmpty())
        keys << fallback;
    return keys;
}

void setStandardShortcut(QAction& action, QKeySequence::StandardKey key,
                         const QKeySequence& fallback) {
    action.setShortcuts(standardKeys(key, fallback));
}

QAction* closesOnKeys(QWidget& window) {
    auto* close = new QAction(&window);
    QList<QKeySequence> keys =
        standardKeys(QKeySequence::Close, QKeySequence(Qt::ControlModifier | Qt::Key_W));
    if (!keys.contains(QKeySequence(Qt::Key_Escape)))
        keys << QKeySequence(Qt::Key_Escape);
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
    window.addAction(close);
    return close;
}

}  // namespace korvala::ui
