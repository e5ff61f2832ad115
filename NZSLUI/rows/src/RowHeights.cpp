#include "korvala/ui/rows/RowHeights.hpp"

#include <QEvent>

namespace korvala::ui {

namespace {

class FontFollower final : public QObject {
  public:
    FontFollower(QAbstractItemDelegate& delegate, std::function<void()> refit)
        : QObject(&delegate), delegate_(delegate), refit_(std::move(refit)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            if (refit_)
                refit_();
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

}  // namespace korvala::ui
