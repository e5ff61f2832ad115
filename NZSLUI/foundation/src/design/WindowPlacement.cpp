/*
 * Places a window centred over another window or on the primary screen, and carries its geometry
 * between runs as base64 text under a key in the defaults. centreOver sizes and moves a window
 * that is not yet visible, then leaves a PlaceOnShow filter on it to repeat the placing once the
 * final size is known. keepPlacement writes the geometry that restorePlacement reads back and fits
 * to a screen that is there now. restorePlacement returns false when there was nothing usable to
 * restore.
 */
#include "korvala/ui/design/WindowPlacement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "korvala/platform/Defaults.hpp"

namespace korvala::ui {

namespace {

QPoint placement(const QWidget& window, const QWidget* over) {
    const bool beside = over && over->isVisible();
    const QScreen* screen = beside ? over->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = beside ? over->frameGeometry().center() : area.center();
    const QSize size = window.frameGeometry().size();
    // QRect::center() rounds towards the top left, so half of the size less one matches it. On an
    // area from 0 to 1919 the centre is 959; a 400 wide window starts at 959 - 199 = 760, with 760
    // left free on its right.
    QPoint topLeft = centre - QPoint((size.width() - 1) / 2, (size.height() - 1) / 2);
    if (area.isValid()) {
        // Within the screen, the top-left corner first: the title bar must stay reachable.
        topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
        // bottom() is the last row inside the area, hence the + 1. The outer max wins when the
        // window is too tall: for rows 0 to 1079 and a height of 1200, min gives at most -120 and
        // max brings it back to 0.
        topLeft.setY(
            std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
    }
    return topLeft;
}

// A window whose layout fixes its size learns its final size only as it is shown: it is placed
// once more then, unless it was moved in between.
class PlaceOnShow final : public QObject {
  public:
    // The window owns the filter as its child, so the two go together. The other window is held
    // weakly: if it has been destroyed by the time of showing, placement falls back to the primary
    // screen.
    PlaceOnShow(QWidget& window, const QWidget* over, QPoint placed)
        : QObject(&window), over_(over), placed_(placed) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (watched == parent() && (event->type() == QEvent::Show ||
                                    (event->type() == QEvent::Resize && window->isVisible()))) {
            // Any position other than the one last set here means that somebody moved the window,
            // and it is left there.
            if (window->pos() == placed_) {
                placed_ = placement(*window, over_);
                window->move(placed_);
            }
            // Showing ends the filter's work. Deletion waits for the event loop because the object
            // is still inside its own handler; resizes that arrive before then are still followed.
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
    // move() sets WA_Moved, so a window that was given a position keeps it, and a second call of
    // this function changes nothing.
    if (window.isVisible() || window.testAttribute(Qt::WA_Moved))
        return;
    // WA_Resized marks a size set explicitly, which is kept. Otherwise style and layout are
    // brought up to date first, as adjustSize() works from their size hint.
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

bool restorePlacement(QWidget& window, const platform::Defaults& defaults, const std::string& key) {
    const auto kept = defaults.string(key);
    if (!kept)
        return false;
    // A decoding error yields an empty array here, so damaged text ends in the same refusal as an
    // empty value.
    const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(*kept),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (geometry.isEmpty() || !window.restoreGeometry(geometry))
        return false;
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return true;
    // The screen may have shrunk or gone since (a laptop off its monitor): the window comes back
    // whole on a screen, its top-left corner first so that the title bar can be reached.
    const QRect placed = window.geometry();
    const QScreen* screen = QGuiApplication::screenAt(placed.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return true;
    const QRect area = screen->availableGeometry();
    // The minimum size is applied last and wins over the screen: 1600 wide on a 1280 wide area
    // becomes 1280, but 1400 if that is the window's minimum.
    const QSize size = placed.size().boundedTo(area.size()).expandedTo(window.minimumSize());
    QPoint topLeft = placed.topLeft();
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
    window.setGeometry(QRect(topLeft, size));
    return true;
}

void keepPlacement(const QWidget& window, platform::Defaults& defaults, const std::string& key) {
    try {
        // A std::exception from the write is logged and goes no further, so the caller carries on
        // without a kept place.
        defaults.set(key, window.saveGeometry().toBase64().toStdString());
    } catch (const std::exception& error) {
        qWarning("korvala: the window's place could not be kept: %s", error.what());
    }
}

}  // namespace korvala::ui
