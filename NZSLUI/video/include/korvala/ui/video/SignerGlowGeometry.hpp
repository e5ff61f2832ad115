#pragma once
// Where the soft light behind a keyed signer falls in the dark colour scheme: a radial gradient
// from white at 22 % to clear, stretched into an upright ellipse, blurred, a little below the
// middle of its container.
#include <QPointF>
#include <QSizeF>

namespace korvala::ui {

struct SignerGlowGeometry {
    static constexpr double innerOpacity = 0.22;
    static constexpr double verticalScale = 1.3;

    double endRadius = 0;    ///< the gradient's outer radius, 0.36 of the width
    double startRadius = 0;  ///< where the light begins to fade
    double blurRadius = 0;
    QPointF centre;
    QSizeF ellipse;  ///< the drawn light before blurring

    static SignerGlowGeometry of(QSizeF container) {
        SignerGlowGeometry g;
        g.endRadius = container.width() > 0 ? 0.36 * container.width() : 0;
        g.startRadius = 0.15 * g.endRadius;
        g.blurRadius = 0.28 * g.endRadius;
        g.centre = QPointF(0.5 * container.width(), 0.52 * container.height());
        g.ellipse = QSizeF(2 * g.endRadius, 2 * g.endRadius * verticalScale);
        return g;
    }
    /// Whether anything can be seen.
    bool isVisible() const noexcept { return endRadius > 0; }
};

}  // namespace korvala::ui
