/*
 * Lays out one example as a column of up to three labels: translation, sentence and gloss.
 * ExampleRowTexts decides the wording and which lines exist, and the constructor gives each its
 * own font and colour, fainter further down.
 */
#include "korvala/ui/rows/ExampleResultRow.hpp"

#include <QVBoxLayout>

#include "RowLabel.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/rows/RowTexts.hpp"

namespace korvala::ui {

namespace {

// Top alignment keeps the text at the head of its label if the layout hands out spare height;
// leading alignment follows the reading direction.
QLabel* line(const QString& text, const QFont& font, QColor (*colourOf)(ColourScheme),
             QWidget* parent) {
    auto* label = rowTextLabel(text, font, colourOf, parent);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

}  // namespace

ExampleResultRow::ExampleResultRow(data::SignExample example, std::optional<std::string> gloss,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(4);
    stack->setContentsMargins(0, 2, 0, 2);
    const auto texts = ExampleRowTexts::of(example, gloss);
    // translation_ is set only in this branch, as gloss_ is in its own, so code that uses either
    // must allow for a row without it.
    if (texts.translation) {
        translation_ =
            line(*texts.translation, Design::Text::translation(), primaryTextColour, this);
        stack->addWidget(translation_);
    }
    sentence_ = line(texts.sentence, systemFont(TextStyle::caption), secondaryTextColour, this);
    stack->addWidget(sentence_);
    if (texts.gloss) {
        gloss_ = line(*texts.gloss, systemFont(TextStyle::caption), tertiaryTextColour, this);
        stack->addWidget(gloss_);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // One element: its lines are read together.
    setAccessibleName(texts.spoken());
}

}  // namespace korvala::ui
