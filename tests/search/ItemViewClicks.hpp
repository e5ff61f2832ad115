#pragma once
// Clicking an item view as a desktop does: a style that opens items on one click or on two,
// and a double click delivered as the desktop delivers it.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCoreApplication>
#include <QProxyStyle>
#include <QTest>

namespace korvala::testing {

class ClickStyle : public QProxyStyle {
  public:
    explicit ClickStyle(bool singleClick) : singleClick_(singleClick) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ItemView_ActivateItemOnSingleClick)
            return singleClick_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

  private:
    bool singleClick_;
};

/// A press and a release, then the double-click event in place of the second press, and its
/// release.
inline void doubleClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

/// The names of the actions row `row` of `view` offers on the accessibility bus.
inline QStringList rowActions(QAbstractItemView& view, int row) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* cell = list ? list->child(row) : nullptr;
    return cell && cell->actionInterface() ? cell->actionInterface()->actionNames() : QStringList();
}

/// Does action `name` of row `row` as assistive technology does, and lets it run; false when
/// the row does not offer it.
inline bool doRowAction(QAbstractItemView& view, int row, const QString& name) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* cell = list ? list->child(row) : nullptr;
    if (!cell || !cell->actionInterface() || !cell->actionInterface()->actionNames().contains(name))
        return false;
    cell->actionInterface()->doAction(name);
    QCoreApplication::processEvents();
    return true;
}

}  // namespace korvala::testing
