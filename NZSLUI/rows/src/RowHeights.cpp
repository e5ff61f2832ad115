/*
 * Keeps a delegate's fonts and row heights in step with its view's font. fitToViewFont() fits once
 * straight away, then followViewFont() puts an event filter on the view that fits again after a
 * font or style change.
 */
#include "korvala/ui/rows/RowHeights.hpp"

#include <QApplication>
#include <QEvent>

#include "korvala/ui/design/Appearance.hpp"

namespace korvala::ui {

namespace {

class FontFollower final : public QObject {
  public:
    // As the delegate's child the filter is destroyed with it, so delegate_ cannot outlast its
    // target; Qt drops a destroyed filter from the view.
    FontFollower(QAbstractItemDelegate& delegate, std::function<void()> refit)
        : QObject(&delegate), delegate_(delegate), refit_(std::move(refit)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            if (refit_)
                refit_();
            // Sent after the refit, so a view that asks for sizes again gets the new ones.
            emit delegate_.sizeHintChanged(QModelIndex());
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QAbstractItemDelegate& delegate_;
    std::function<void()> refit_;
};

}  // namespace

void followViewFont(QAbstractItemDelegate& delegate, QWidget& view, std::function<void()> refit) {
    view.installEventFilter(new FontFollower(delegate, std::move(refit)));
}

void fitToViewFont(QAbstractItemDelegate& delegate, QObject* parent,
                   std::function<void(const QFont& viewFont)> fit) {
    auto* view = qobject_cast<QWidget*>(parent);
    // A parent that is no widget gets the application font once, with nothing to follow later.
    fit(view ? view->font() : QApplication::font());
    if (view)
        followViewFont(delegate, *view, [view, fit = std::move(fit)] { fit(view->font()); });
}

QFont atViewTextSize(QFont designFont, const QFont& viewFont) {
    // The design font needs a size in points; one set in pixels reports -1. At a scale of 1.5, 12
    // points become 18.
    designFont.setPointSizeF(designFont.pointSizeF() * textScale(viewFont));
    return designFont;
}

}  // namespace korvala::ui
