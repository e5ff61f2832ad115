#pragma once
// The controls that take the keyboard while a test runs, in order, as a screen reader hears of
// them: Qt tells the accessibility bus of each control that gets the keyboard (an item view's
// current cell with it) as it gets it, however briefly it keeps it.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace korvala::testing {

class FocusEvents : public QObject {
  public:
    FocusEvents() {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now)
                seen_.push_back(now);
        });
    }
    void clear() { seen_.clear(); }
    /// The controls that took the keyboard since the last `clear`; null for one since deleted.
    std::vector<QWidget*> seen() const {
        std::vector<QWidget*> out;
        for (const auto& widget : seen_)
            out.push_back(widget.data());
        return out;
    }
    /// The controls by class and name, for a failure's message.
    QString describe() const {
        QStringList names;
        for (const auto& widget : seen_)
            names << (widget
                          ? QStringLiteral("%1 \"%2\"")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->accessibleName().isEmpty() ? widget->objectName()
                                                                        : widget->accessibleName())
                          : QStringLiteral("(deleted)"));
        return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(" → "));
    }

  private:
    std::vector<QPointer<QWidget>> seen_;
};

}  // namespace korvala::testing
