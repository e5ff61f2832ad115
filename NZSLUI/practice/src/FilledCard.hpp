#pragma once
// A rounded card on the faint fill of the text colour (5 %), holding a column.
#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace korvala::ui {

class FilledCard : public QFrame {
  public:
    FilledCard(double radius, int padding, int spacing, QWidget* parent)
        : QFrame(parent), radius_(radius) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding, padding, padding, padding);
        layout->setSpacing(spacing);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

  private:
    double radius_;
};

}  // namespace korvala::ui
