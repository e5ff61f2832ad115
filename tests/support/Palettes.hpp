#pragma once
// A dark desktop palette for widget tests: what a learner's dark theme hands the widgets, with
// every role a list or a hint reads (a real dark theme sets them all).
#include <QColor>
#include <QPalette>

namespace korvala::testing {

inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::Base, QColor(22, 22, 22));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Link, QColor(110, 180, 255));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(50, 50, 50));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(92, 170, 255));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

}  // namespace korvala::testing
