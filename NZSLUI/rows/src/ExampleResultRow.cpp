#include "korvala/ui/rows/ExampleResultRow.hpp"

#include <QVBoxLayout>

#include "RowLabel.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

namespace {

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
    QStringList spoken;
    if (example.translation) {
        translation_ = line(QString::fromStdString(*example.translation),
                            Design::Text::translation(), primaryTextColour, this);
        stack->addWidget(translation_);
        spoken << translation_->text();
    }
    sentence_ = line(QString::fromStdString(example.plainSentence()).toUpper(),
                     systemFont(TextStyle::caption), secondaryTextColour, this);
    stack->addWidget(sentence_);
    spoken << sentence_->text();
    if (gloss) {
        gloss_ =
            line(localised("in %@").replace(QStringLiteral("%@"), QString::fromStdString(*gloss)),
                 systemFont(TextStyle::caption), tertiaryTextColour, this);
        stack->addWidget(gloss_);
        spoken << gloss_->text();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // One element: its lines are read together.
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

}  // namespace korvala::ui
