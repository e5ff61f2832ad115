#pragma once
// A text styled as a small section heading: footnote font, semibold, upper case, primary
// foreground, across the full width with its text at the leading edge.
#include <QString>

class QLabel;
class QWidget;

namespace korvala::ui {

QLabel* sectionLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace korvala::ui
