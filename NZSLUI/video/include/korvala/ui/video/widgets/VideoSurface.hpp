#pragma once
// Paints the frames of a player: fitted inside the widget with their aspect ratio kept, flipped
// left to right at once when mirrored, transparent wherever a keyed frame is, and drawn at an
// opacity the looping view fades.
#include <QImage>
#include <QWidget>

#include "korvala/platform/Image.hpp"

namespace korvala::ui {

class VideoSurface : public QWidget {
    Q_OBJECT
  public:
    explicit VideoSurface(bool transparent, QWidget* parent = nullptr);

    /// Shows a frame; its pixels are shared, not copied.
    void setFrame(const platform::Image& frame);
    void clearFrame();
    const QImage& frame() const noexcept { return image_; }

    bool isTransparent() const noexcept { return transparent_; }
    bool isMirrored() const noexcept { return mirrored_; }
    void setMirrored(bool mirrored);
    double opacity() const noexcept { return opacity_; }
    void setOpacity(double opacity);

    /// Where a frame of `frameSize` lands inside `bounds`: fitted, centred, aspect kept.
    static QRectF fittedRect(QSizeF frameSize, QRectF bounds);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool transparent_;
    bool mirrored_ = false;
    double opacity_ = 1.0;
    QImage image_;
};

/// Wraps a decoded frame as a QImage over the same pixels (kept alive by the image).
QImage imageOf(const platform::Image& frame);

}  // namespace korvala::ui
