#include "korvala/ui/design/FocusRing.hpp"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextEdit>

namespace korvala::ui {

namespace {

class RingWidget final : public QWidget {
  public:
    explicit RingWidget(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Active, QPalette::Highlight), FocusRing::width);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal half = FocusRing::width / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
    }
};

constexpr const char* contentGapProperty = "korvala-focus-ring-content-gap";

// Whether `widget` lies inside a control whose ring goes round its content: it then moves the
// ring when it moves.
bool insideContentRing(const QObject& widget, const QWidget* target) {
    return target && widget.isWidgetType() && target->property(contentGapProperty).isValid() &&
           target->isAncestorOf(static_cast<const QWidget*>(&widget));
}

// Where the ring goes round `target`, in `parent`'s coordinates, before its width is added.
QRect ringArea(const QWidget& target, const QWidget& parent) {
    QRect at(target.mapTo(&parent, QPoint(0, 0)), target.size());
    const QVariant gap = target.property(contentGapProperty);
    if (!gap.isValid())
        return at.adjusted(-FocusRing::offset, -FocusRing::offset, FocusRing::offset,
                           FocusRing::offset);
    for (const QWidget* inside : target.findChildren<QWidget*>())
        if (inside->isVisibleTo(&target) && !inside->size().isEmpty())
            at |= QRect(inside->mapTo(&parent, QPoint(0, 0)), inside->size());
    const int clear = gap.toInt();
    return at.adjusted(-clear, -clear, clear, clear);
}

// A ring round a card's content that its parent cannot hold whole (a clip cut by a narrow
// window) keeps to what the parent shows, so that it is seen all round.
QRect keptInside(const QWidget& target, const QWidget& parent, const QRect& at) {
    return target.property(contentGapProperty).isValid() ? at.intersected(parent.rect()) : at;
}

}  // namespace

void FocusRing::ringsContent(QWidget& control, int gap) {
    control.setProperty(contentGapProperty, gap);
}

FocusRing& FocusRing::install() {
    static FocusRing* ring = new FocusRing;
    return *ring;
}

FocusRing::FocusRing() : QObject(qApp) {
    qApp->installEventFilter(this);
}

QWidget* FocusRing::target() const {
    return ring_ && ring_->isVisible() ? target_.data() : nullptr;
}

QWidget* FocusRing::ring() const {
    return ring_ && ring_->isVisible() ? ring_.data() : nullptr;
}

bool FocusRing::wantsRing(const QWidget& control) {
    if (control.isWindow() || !control.parentWidget())
        return false;
    // These show the keyboard themselves: a caret, a current row.
    if (qobject_cast<const QLineEdit*>(&control) || qobject_cast<const QTextEdit*>(&control) ||
        qobject_cast<const QPlainTextEdit*>(&control) ||
        qobject_cast<const QAbstractSpinBox*>(&control))
        return false;
    for (const QWidget* w = &control; w; w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w))
            return false;
    return true;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn: {
            if (!watched->isWidgetType())
                break;
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::ShortcutFocusReason)
                keyboard_ = true;
            else if (reason == Qt::MouseFocusReason)
                keyboard_ = false;
            follow(static_cast<QWidget*>(watched));
            break;
        }
        case QEvent::FocusOut:
            if (watched == target_)
                follow(nullptr);
            break;
        case QEvent::MouseButtonPress:
            if (keyboard_) {
                keyboard_ = false;
                follow(nullptr);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::EnabledChange:
            // The control, or a widget it sits in (a scrolled page), moved.
            if (target_ && watched->isWidgetType() && watched != ring_ &&
                (watched == target_ || static_cast<QWidget*>(watched)->isAncestorOf(target_) ||
                 insideContentRing(*watched, target_)))
                place();
            break;
        default:
            break;
    }
    return false;
}

void FocusRing::follow(QWidget* focused) {
    target_ = focused && keyboard_ && wantsRing(*focused) ? focused : nullptr;
    place();
}

void FocusRing::place() {
    QWidget* target = target_.data();
    if (!target || !target->isVisible() || !target->hasFocus() || !target->parentWidget()) {
        if (ring_)
            ring_->hide();
        return;
    }
    // The ring goes on the nearest ancestor with room for it all, so that it is not cut at
    // the edge of a tight row, but never above a scrolled view's viewport (it would stay put
    // as the content scrolls under it) nor on a splitter, which takes every child widget for a
    // pane of its own.
    QWidget* parent = target->parentWidget();
    QRect at = ringArea(*target, *parent).adjusted(-width, -width, width, width);
    auto isViewport = [](const QWidget* widget) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
        return area && area->viewport() == widget;
    };
    while (parent->parentWidget() && !parent->isWindow() && !isViewport(parent) &&
           (!parent->rect().contains(at) || qobject_cast<QSplitter*>(parent))) {
        at.translate(parent->pos());
        parent = parent->parentWidget();
    }
    at = keptInside(*target, *parent, at);
    if (!ring_ || ring_->parentWidget() != parent) {
        delete ring_.data();
        ring_ = new RingWidget(parent);
    }
    ring_->setGeometry(at);
    ring_->setPalette(target->palette());
    ring_->raise();
    ring_->show();
    ring_->update();
}

}  // namespace korvala::ui
