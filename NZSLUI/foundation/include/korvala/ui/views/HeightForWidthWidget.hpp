#pragma once
// A widget whose height follows its width and whose children it places by hand: the hero, the
// video boxes. It asks its layout for height-for-width and lays its children out afresh on
// every resize.
#include <QSize>
#include <QWidget>

namespace korvala::ui {

class HeightForWidthWidget : public QWidget {
  public:
    using QWidget::QWidget;

    bool hasHeightForWidth() const override { return true; }
    /// The preferred width, at the height it gives.
    QSize sizeHint() const override {
        const int width = preferredWidth();
        return {width, heightForWidth(width)};
    }

  protected:
    /// The width asked for when nothing constrains it.
    virtual int preferredWidth() const = 0;
    /// Lays the children out for the present size.
    virtual void place() = 0;

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
};

}  // namespace korvala::ui
