#pragma once
// The two treatments through which drawings are shown. The ink treatment turns dark strokes on
// a white ground into strokes of one colour with the ground dropped, so they read on any
// ground; the paper treatment shows a drawing on a small white card in the light scheme and
// as ink of the primary text colour in the dark one.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "korvala/ui/design/Design.hpp"

class QPainter;

namespace korvala::ui {

/// The ink coverage (0 to 1) of one pixel of a drawing: the pixel is first laid on white (so a
/// transparent ground counts as white ground, never as ink), its contrast is raised by
/// `InkArtwork::paperContrast` about mid-grey, its colour inverted, and its luminance taken.
double inkCoverage(QRgb pixel) noexcept;

/// The drawing as strokes of `ink`: every pixel has the ink's colour and the ink's alpha times
/// its coverage. The result has the drawing's size (premultiplied ARGB).
QImage asInk(const QImage& artwork, const QColor& ink);

/// A view that shows a drawing in the ink treatment, scaled to fit its bounds with its aspect
/// ratio kept and centred. A clear ink leaves the space empty but still taken.
class InkArtwork : public QWidget {
    Q_OBJECT
  public:
    /// The contrast factor applied before the drawing's luminance becomes the ink's coverage.
    static constexpr double paperContrast = 2.5;

    InkArtwork(QColor ink, QImage artwork, QWidget* parent = nullptr);

    const QColor& ink() const noexcept { return ink_; }
    const QImage& artwork() const noexcept { return artwork_; }
    void setInk(const QColor& ink);
    void setArtwork(const QImage& artwork);

    QSize sizeHint() const override;

    /// Where a drawing of `artwork` size lands when fitted into `bounds`, centred.
    static QRectF fittedRect(const QSizeF& artwork, const QRectF& bounds);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor ink_;
    QImage artwork_;
    QImage inked_;
};

/// The paper treatment: in the light scheme the content is padded by 2 points on every edge
/// over a white rounded card (the content is not clipped); in the dark scheme it is inked in the
/// primary text colour and there is no card.
struct ArtworkStyle {
    double cornerRadius = Design::Radius::artwork;
    ColourScheme scheme = ColourScheme::light;

    /// The card behind content laid out in `content`; empty in the dark scheme.
    QRectF cardRect(const QRectF& content) const;
    /// The whole space taken by content of that size: 4 points more each way in the light scheme.
    QSizeF outerSize(const QSizeF& content) const;
    /// Paints `artwork` fitted into `content`, with the card in the light scheme.
    void paint(QPainter& painter, const QRectF& content, const QImage& artwork) const;
};

}  // namespace korvala::ui
