#pragma once
// Clicking an item view as a desktop does: a style that opens items on one click or on two,
// and a double click delivered as the desktop delivers it.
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

}  // namespace korvala::testing
