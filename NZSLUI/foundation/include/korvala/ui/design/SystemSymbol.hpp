#pragma once
// System symbols named by text, drawn by our own small icons: "hand.raised", "hand.wave",
// "questionmark.square.dashed", "exclamationmark.triangle", "arrow.up.forward.app" and
// "trophy". An unknown name draws nothing.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <string_view>

class QPainter;

namespace korvala::ui {

/// Whether `name` is one of the symbols we draw.
bool hasSystemSymbol(std::string_view name) noexcept;

/// Draws the symbol centred in `box` (a square of the box's shorter side) in `colour`.
void drawSystemSymbol(QPainter& painter, std::string_view name, const QRectF& box,
                      const QColor& colour);

/// The symbol as a glyph of `pointSize` points (a square image), at `devicePixelRatio`.
QImage systemSymbolImage(std::string_view name, double pointSize, const QColor& colour,
                         double devicePixelRatio = 1.0);

}  // namespace korvala::ui
