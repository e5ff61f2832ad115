#pragma once
// The text lines of the rows: dictionary values shown as they are (never rich text, never looked
// up), wrapping, in a colour that follows the palette's scheme.
#include <QFont>
#include <QLabel>
#include <QString>

#include "korvala/ui/design/Appearance.hpp"

namespace korvala::ui {

inline QLabel* rowTextLabel(const QString& text, const QFont& font,
                            QColor (*colourOf)(ColourScheme), QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    textFollowsScheme(*label, colourOf);
    return label;
}

}  // namespace korvala::ui
