#pragma once
// The small pieces of look the practice pages share: a rounded card on the faint fill of the
// text colour (5 %) holding a column, a hairline divider, the prominent button style, and the
// rounded 4:3 box of a sentence video.
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"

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

/// A one-point line in the text colour at 15 %.
inline QFrame* hairline(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.15f);
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

/// The deep accent with white, semibold text: the one action a screen leads with.
inline void makeProminent(QPushButton* button) {
    QFont bold = button->font();
    bold.setWeight(QFont::DemiBold);
    button->setFont(bold);
    QPalette palette = button->palette();
    // White text on the accent, with room to spare: styles lighten a dark button's fill, the
    // desktop's own by a fifth and more toward its top.
    palette.setColor(QPalette::Button, readableOn(Design::accentDeep(), Qt::white, 9.0));
    palette.setColor(QPalette::ButtonText, Qt::white);
    // Disabled, it must not look pressable: no accent, and the palette's disabled ink, which a
    // palette that gives the disabled state no colour of its own would leave at full white.
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     palette.color(QPalette::Active, QPalette::Window).darker(108));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                     disabledInk(palette, QPalette::WindowText));
    button->setPalette(palette);
    button->setAutoFillBackground(true);
}

// A 4:3 box for a sentence video, rounded at the corners.
class VideoFrame : public QWidget {
  public:
    static constexpr int widest = 480;

    VideoFrame(QWidget* video, QWidget* parent) : QWidget(parent), video_(video) {
        video_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMaximumWidth(widest);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 4; }
    QSize sizeHint() const override { return {widest, widest * 3 / 4}; }

  protected:
    void resizeEvent(QResizeEvent*) override {
        video_->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

  private:
    QWidget* video_;
};

}  // namespace korvala::ui
