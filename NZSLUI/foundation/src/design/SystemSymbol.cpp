#include "korvala/ui/design/SystemSymbol.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace korvala::ui {

namespace {

// Every symbol is drawn in a 100 by 100 design square.

QPainterPath roundedRect(double x, double y, double w, double h, double r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath hand() {
    QPainterPath path = roundedRect(27, 48, 48, 44, 15);
    // Four fingers with a little air between them, the middle ones the longest.
    path = path.united(roundedRect(27, 24, 10.5, 40, 5.25));
    path = path.united(roundedRect(39.5, 12, 10.5, 50, 5.25));
    path = path.united(roundedRect(52, 14, 10.5, 48, 5.25));
    path = path.united(roundedRect(64.5, 26, 10.5, 38, 5.25));
    // The thumb, leaning out to the left from the lower palm.
    QPainterPath thumb = roundedRect(-4, -6.5, 36, 13, 6.5);
    thumb = QTransform().translate(30, 70).rotate(-125).map(thumb);
    path = path.united(thumb);
    return path.simplified();
}

void fillHand(QPainter& painter, const QTransform& place) {
    painter.drawPath(place.map(hand()));
}

void drawHandRaised(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    fillHand(painter, QTransform().translate(4, 2).scale(0.92, 0.96));
}

void drawHandWave(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    fillHand(painter,
             QTransform().translate(50, 55).rotate(-18).scale(0.78, 0.82).translate(-50, -52));
    QPen pen(colour, 6, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(62, 4, 30, 30), 0 * 16, 80 * 16);
    painter.drawArc(QRectF(56, 12, 26, 26), 0 * 16, 80 * 16);
    painter.drawArc(QRectF(4, 66, 30, 30), 180 * 16, 80 * 16);
}

void drawQuestionSquareDashed(QPainter& painter, const QColor& colour) {
    QPen pen(colour, 6, Qt::CustomDashLine, Qt::RoundCap);
    pen.setDashPattern({2.2, 2.0});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(10, 10, 80, 80), 16, 16);
    QPen mark(colour, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    QPainterPath curl;
    curl.moveTo(37, 38);
    curl.cubicTo(37, 24, 63, 24, 63, 38);
    curl.cubicTo(63, 48, 50, 49, 50, 60);
    painter.drawPath(curl);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(50, 73), 5, 5);
}

void drawExclamationTriangle(QPainter& painter, const QColor& colour) {
    QPainterPath triangle;
    triangle.moveTo(50, 8);
    triangle.lineTo(95, 88);
    triangle.lineTo(5, 88);
    triangle.closeSubpath();
    QPen pen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(triangle);
    painter.setPen(QPen(colour, 8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(50, 38), QPointF(50, 62));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(50, 75), 5, 5);
}

void drawArrowUpForwardApp(QPainter& painter, const QColor& colour) {
    QPen pen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath frame;
    frame.moveTo(46, 14);
    frame.lineTo(28, 14);
    frame.quadTo(14, 14, 14, 28);
    frame.lineTo(14, 72);
    frame.quadTo(14, 86, 28, 86);
    frame.lineTo(72, 86);
    frame.quadTo(86, 86, 86, 72);
    frame.lineTo(86, 54);
    painter.drawPath(frame);
    painter.drawLine(QPointF(44, 56), QPointF(84, 16));
    QPainterPath head;
    head.moveTo(58, 16);
    head.lineTo(84, 16);
    head.lineTo(84, 42);
    painter.drawPath(head);
}

void drawTrophy(QPainter& painter, const QColor& colour) {
    // A cup with two handles on a stem and a base.
    QPainterPath cup;
    cup.moveTo(28, 12);
    cup.lineTo(72, 12);
    cup.lineTo(72, 36);
    cup.cubicTo(72, 52, 62, 60, 50, 60);
    cup.cubicTo(38, 60, 28, 52, 28, 36);
    cup.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.drawPath(cup);
    painter.drawRect(QRectF(45, 58, 10, 18));
    painter.drawRoundedRect(QRectF(30, 76, 40, 10), 3, 3);
    QPen pen(colour, 6, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(12, 18, 22, 24), 90 * 16, 180 * 16);
    painter.drawArc(QRectF(66, 18, 22, 24), 270 * 16, 180 * 16);
}

// The ribbon of a saved sign, filled: the theme's bookmark is the outline of the same ribbon, so
// saved and not saved read apart at a glance.
void drawBookmarkFill(QPainter& painter) {
    QPainterPath ribbon;
    ribbon.moveTo(32, 6);
    ribbon.lineTo(68, 6);
    ribbon.quadTo(82, 6, 82, 20);
    ribbon.lineTo(82, 94);
    ribbon.lineTo(50, 78);
    ribbon.lineTo(18, 94);
    ribbon.lineTo(18, 20);
    ribbon.quadTo(18, 6, 32, 6);
    ribbon.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.drawPath(ribbon);
}

}  // namespace

bool hasSystemSymbol(std::string_view name) noexcept {
    return name == "hand.raised" || name == "hand.wave" || name == "questionmark.square.dashed" ||
           name == "exclamationmark.triangle" || name == "arrow.up.forward.app" ||
           name == "trophy" || name == "bookmark.fill";
}

void drawSystemSymbol(QPainter& painter, std::string_view name, const QRectF& box,
                      const QColor& colour) {
    if (!hasSystemSymbol(name) || box.isEmpty() || colour.alpha() == 0)
        return;
    const double side = std::min(box.width(), box.height());
    const QPointF origin = box.center() - QPointF(side / 2, side / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    painter.scale(side / 100.0, side / 100.0);
    painter.setBrush(colour);
    if (name == "hand.raised")
        drawHandRaised(painter);
    else if (name == "hand.wave")
        drawHandWave(painter, colour);
    else if (name == "questionmark.square.dashed")
        drawQuestionSquareDashed(painter, colour);
    else if (name == "exclamationmark.triangle")
        drawExclamationTriangle(painter, colour);
    else if (name == "trophy")
        drawTrophy(painter, colour);
    else if (name == "bookmark.fill")
        drawBookmarkFill(painter);
    else
        drawArrowUpForwardApp(painter, colour);
    painter.restore();
}

QImage systemSymbolImage(std::string_view name, double pointSize, const QColor& colour,
                         double devicePixelRatio) {
    const int side = std::max(1, static_cast<int>(std::ceil(pointSize * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    drawSystemSymbol(painter, name, QRectF(0, 0, side / devicePixelRatio, side / devicePixelRatio),
                     colour);
    return image;
}

}  // namespace korvala::ui
