#include "korvala/ui/design/FocusInView.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace korvala::ui {

namespace {

// Room kept around the control: enough for a caption under it or a line of text after it.
constexpr int kRoom = 40;

class FocusInView final : public QObject {
  public:
    static constexpr const char* name = "korvala-focus-in-view";

    explicit FocusInView(QApplication& application) : QObject(&application) {
        setObjectName(QString::fromLatin1(name));
        application.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn:
                if (watched->isWidgetType())
                    follow(static_cast<QWidget*>(watched),
                           static_cast<QFocusEvent*>(event)->reason());
                break;
            // The learner's own doing from here on: the page stays where they put it.
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
            case QEvent::KeyPress:
                followed_.clear();
                break;
            // What was shown with the control is laid out, or arrives later (a line of glosses
            // above it): the control moves, and the page follows it.
            case QEvent::Move:
            case QEvent::Resize:
                if (followed_ && watched->isWidgetType() &&
                    (watched == followed_ ||
                     static_cast<QWidget*>(watched)->isAncestorOf(followed_)))
                    scrollSoon();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void follow(QWidget* widget, Qt::FocusReason reason) {
        switch (reason) {
            case Qt::MouseFocusReason:
                followed_.clear();
                return;
            // The focus coming back to where it was: whatever was followed still is.
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
            case Qt::MenuBarFocusReason:
                return;
            default:
                break;
        }
        followed_ = widget;
        scrollIntoView(*widget);
        scrollSoon();
    }

    // Once the layouts of this round have run, rather than at every step of them.
    void scrollSoon() {
        if (scrollPending_)
            return;
        scrollPending_ = true;
        QTimer::singleShot(0, this, [this] {
            scrollPending_ = false;
            if (followed_ && followed_->window()->focusWidget() == followed_)
                scrollIntoView(*followed_);
        });
    }

    // The control the program or the keyboard moved the focus to, until the learner acts.
    QPointer<QWidget> followed_;
    bool scrollPending_ = false;
};

}  // namespace

void keepFocusInView(QApplication& application) {
    if (application.findChild<QObject*>(QString::fromLatin1(FocusInView::name),
                                        Qt::FindDirectChildrenOnly))
        return;
    new FocusInView(application);
}

namespace {

// The value of `bar` that shows `from`…`to` (content coordinates) in a view `size` long, moving
// as little as it can; the start wins where the span is longer than the view.
int shownAt(const QScrollBar& bar, int size, int from, int to) {
    int value = bar.value();
    if (to > value + size - 1)
        value = to - size + 1;
    if (from < value)
        value = from;
    return std::clamp(value, bar.minimum(), bar.maximum());
}

}  // namespace

void scrollIntoView(QWidget& widget) {
    // Innermost page first: an outer page then scrolls to where the inner one now shows it.
    for (QWidget* up = widget.parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(&widget))
            continue;
        // Qt's own ensureWidgetVisible keeps no room round a control that shows already, which
        // left the captions under the hands below the page's end.
        const QRect at(widget.mapTo(area->widget(), QPoint()), widget.size());
        const QSize view = area->viewport()->size();
        const auto room = [](int view, int length) {
            return std::clamp((view - length) / 2, 0, kRoom);
        };
        const int down = room(view.height(), at.height());
        const int across = room(view.width(), at.width());
        QScrollBar* vertical = area->verticalScrollBar();
        QScrollBar* horizontal = area->horizontalScrollBar();
        vertical->setValue(shownAt(*vertical, view.height(), at.top() - down, at.bottom() + down));
        horizontal->setValue(
            shownAt(*horizontal, view.width(), at.left() - across, at.right() + across));
    }
}

}  // namespace korvala::ui
