#pragma once
// The controls that take the keyboard while a test runs, in order, as a screen reader hears of
// them: Qt tells the accessibility bus of each control that gets the keyboard (an item view's
// current cell with it) as it gets it, however briefly it keeps it. Besides Qt's own focus
// changes, what Qt hands its accessibility bridge is heard here: accessibility is switched on
// while a recorder lives, and its focus events come to the recorder instead of a bus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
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
        current() = this;
        // Qt's bridge comes up a moment after the program starts, once the bus answers.
        if (qEnvironmentVariableIsSet("KORVALA_EXPECT_ACCESSIBILITY"))
            for (QDeadlineTimer bound(20000); !QAccessible::isActive() && !bound.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        wasActive_ = QAccessible::isActive();
        previous_ = QAccessible::installUpdateHandler(&hear);
        QAccessible::setActive(true);
    }
    ~FocusEvents() override {
        QAccessible::installUpdateHandler(previous_);
        QAccessible::setActive(wasActive_);
        current() = nullptr;
    }
    FocusEvents(const FocusEvents&) = delete;
    FocusEvents& operator=(const FocusEvents&) = delete;

    void clear() {
        seen_.clear();
        heard_.clear();
    }
    /// Whether Qt tells an accessibility bridge anything here: not on the offscreen platform,
    /// which has none; on X with an accessibility bus (see `with-accessibility-bus`).
    static bool hearing() {
        const bool active = QAccessible::isActive();
        if (!active && qEnvironmentVariableIsSet("KORVALA_EXPECT_ACCESSIBILITY"))
            ADD_FAILURE() << "no accessibility bridge is active where one was expected";
        return active;
    }
    /// The controls the accessibility bridge was told took the keyboard since the last `clear`
    /// (an item view for one of its cells), one entry for a control told twice in a row.
    std::vector<QWidget*> heard() const {
        std::vector<QWidget*> out;
        for (const auto& widget : heard_)
            if (out.empty() || out.back() != widget.data())
                out.push_back(widget.data());
        return out;
    }
    /// The controls that took the keyboard since the last `clear`; null for one since deleted.
    std::vector<QWidget*> seen() const {
        std::vector<QWidget*> out;
        for (const auto& widget : seen_)
            out.push_back(widget.data());
        return out;
    }
    /// The controls by class and name, for a failure's message: those that took the keyboard,
    /// then those the bus heard of.
    QString describe() const {
        return QStringLiteral("took the keyboard: %1; heard: %2")
            .arg(names(seen()), names(heard()));
    }

  private:
    static QString nameOf(QWidget& widget) {
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget))
            if (const QString name = accessible->text(QAccessible::Name); !name.isEmpty())
                return name;
        return widget.objectName();
    }
    static QString names(const std::vector<QWidget*>& widgets) {
        QStringList out;
        for (QWidget* widget : widgets)
            out << (widget ? QStringLiteral("%1 \"%2\"")
                                 .arg(QString::fromLatin1(widget->metaObject()->className()),
                                      nameOf(*widget))
                           : QStringLiteral("(deleted)"));
        return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(" → "));
    }
    static FocusEvents*& current() {
        static FocusEvents* recorder = nullptr;
        return recorder;
    }
    static void hear(QAccessibleEvent* event) {
        if (event->type() != QAccessible::Focus || current() == nullptr)
            return;
        if (auto* widget = qobject_cast<QWidget*>(event->object()))
            current()->heard_.push_back(widget);
    }

    std::vector<QPointer<QWidget>> seen_;
    std::vector<QPointer<QWidget>> heard_;
    QAccessible::UpdateHandler previous_ = nullptr;
    bool wasActive_ = false;
};

}  // namespace korvala::testing
