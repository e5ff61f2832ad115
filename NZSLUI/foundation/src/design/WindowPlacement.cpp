#include "korvala/ui/design/WindowPlacement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace korvala::ui {

namespace {

QPoint placement(const QWidget& window, const QWidget* over) {
    const bool beside = over && over->isVisible();
    const QScreen* screen = beside ? over->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = beside ? over->frameGeometry().center() : area.center();
    const QSize size = window.frameGeometry().size();
    QPoint topLeft = centre - QPoint((size.width() - 1) / 2, (size.height() - 1) / 2);
    if (area.isValid()) {
        // Within the screen, the top-left corner first: the title bar must stay reachable.
        topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
        topLeft.setY(
            std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
    }
    return topLeft;
}

// A window whose layout fixes its size learns its final size only as it is shown: it is placed
// once more then, unless it was moved in between.
class PlaceOnShow final : public QObject {
  public:
    PlaceOnShow(QWidget& window, const QWidget* over, QPoint placed)
        : QObject(&window), over_(over), placed_(placed) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (watched == parent() && (event->type() == QEvent::Show ||
                                    (event->type() == QEvent::Resize && window->isVisible()))) {
            if (window->pos() == placed_) {
                placed_ = placement(*window, over_);
                window->move(placed_);
            }
            if (event->type() == QEvent::Show)
                deleteLater();
        }
        return false;
    }

  private:
    QPointer<const QWidget> over_;
    QPoint placed_;
};

}  // namespace

void centreOver(QWidget& window, const QWidget* over) {
    if (window.isVisible() || window.testAttribute(Qt::WA_Moved))
        return;
    if (!window.testAttribute(Qt::WA_Resized)) {
        window.ensurePolished();
        if (auto* layout = window.layout())
            layout->activate();
        window.adjustSize();
    }
    const QPoint topLeft = placement(window, over);
    window.move(topLeft);
    new PlaceOnShow(window, over, topLeft);
}

}  // namespace korvala::ui
