// Where the keyboard goes as a session moves on: a new sentence's answer or the summary's
// "Done" takes it straight from the control that had it, with nothing in between, since a
// screen reader announces every control that holds the keyboard, however briefly.
#include <QApplication>
#include <QLayout>
#include <QStackedLayout>

#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/SignCaptureSection.hpp"

namespace korvala::ui {

void PracticeRunView::retire(QWidget* widget) {
    // The keyboard stays in the view: Qt would hand it on to whatever follows the widget in the
    // window, the toolbar's End, where the Return meant for the next answer ends the session.
    if (const QWidget* focused = QApplication::focusWidget();
        focused && (focused == widget || widget->isAncestorOf(focused)))
        setFocus(Qt::OtherFocusReason);
    // Later, not now: the button whose click led here may still be inside its own signal.
    if (auto* parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

void PracticeRunView::dropSentence() {
    leaveSentence();
    retireLeaving();
}

void PracticeRunView::leaveSentence() {
    retireLeaving();
    leaving_ = parts_.pane;
    parts_ = SentenceParts{};
}

void PracticeRunView::retireLeaving() {
    if (leaving_)
        retire(leaving_);
    leaving_ = nullptr;
}

void PracticeRunView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeFocus();
}

void PracticeRunView::placeFocus() {
    if (!focusPending_ || !isVisible())
        return;  // a view not shown yet takes the keyboard when it shows
    // Only while the keyboard rests on the page itself (where it is kept as a sentence or the
    // setup goes) or nowhere: a learner who has it on a control, or elsewhere in the window
    // (the sidebar), keeps it there.
    const QWidget* focused = QApplication::focusWidget();
    const bool leaving = focused && leaving_ && leaving_->isAncestorOf(focused);
    if (focused && focused != this && focused != parentWidget() && !leaving) {
        focusPending_ = false;
        return;
    }
    // A sentence whose controls are not shown yet takes the keyboard once they are.
    if (QWidget* target = focusTarget()) {
        focusPending_ = false;
        target->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* PracticeRunView::focusTarget() const {
    if (pages_->currentWidget() == summary_)
        return done_;
    if (parts_.answerField && parts_.answerField->isVisibleTo(this))
        return parts_.answerField;
    // Signing: the first control of the take that the keyboard can reach.
    if (parts_.capture)
        for (QWidget* control : parts_.capture->findChildren<QWidget*>())
            if ((control->focusPolicy() & Qt::TabFocus) && control->isEnabled() &&
                control->isVisibleTo(parts_.capture))
                return control;
    return nullptr;
}

}  // namespace korvala::ui
