/*
 * Paints a soft white elliptical glow scaled to the widget, leaving mouse events to what lies
 * beneath. A single radial gradient imitates a blurred light, so no blur is computed.
 */
#include "korvala/ui/video/widgets/SignerGlow.hpp"

#include <QPainter>
#include <QRadialGradient>

#include "korvala/ui/video/SignerGlowGeometry.hpp"

namespace korvala::ui {

SignerGlow::SignerGlow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void SignerGlow::setOpacity(double opacity) {
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

void SignerGlow::paintEvent(QPaintEvent*) {
    const SignerGlowGeometry glow = SignerGlowGeometry::of(QSizeF(size()));
    if (!glow.isVisible() || opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    // Moving before scaling keeps the centre itself from being squeezed; the circle drawn around
    // the origin becomes an ellipse.
    painter.translate(glow.centre);
    painter.scale(1, SignerGlowGeometry::verticalScale);
    // The blur widens the light's fall-off by its radius on either side of the gradient's end.
    const double outer = glow.endRadius + glow.blurRadius;
    QRadialGradient gradient(QPointF(0, 0), outer);
    const auto white = [](double opacity) {
        return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
    };
    // Stops are fractions of the outer radius. With an end radius of 100 and a blur of 20, outer
    // is 120 and the last three stops fall at about 0.67, 0.83 and 1, where the light reaches zero
    // and leaves no visible rim.
    const double a = SignerGlowGeometry::innerOpacity;
    gradient.setColorAt(0, white(a));
    gradient.setColorAt(glow.startRadius / outer, white(a * 0.95));
    gradient.setColorAt((glow.endRadius - glow.blurRadius) / outer, white(a * 0.45));
    gradient.setColorAt(glow.endRadius / outer, white(a * 0.15));
    gradient.setColorAt(1, white(0));
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), outer, outer);
}

}  // namespace korvala::ui
