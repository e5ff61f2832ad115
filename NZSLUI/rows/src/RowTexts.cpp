/*
 * Turns dictionary values into the strings that rows show and speak. ExampleRowTexts::of()
 * prepares the lines once, and spoken() joins the same lines in display order.
 */
#include "korvala/ui/rows/RowTexts.hpp"

#include <QStringList>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

QString signRowSpokenText(const data::SignSummary& sign) {
    QString spoken = QString::fromStdString(sign.gloss);
    if (sign.minorGloss)
        spoken += QStringLiteral(", ") + QString::fromStdString(*sign.minorGloss);
    return spoken;
}

ExampleRowTexts ExampleRowTexts::of(const data::SignExample& example,
                                    const std::optional<std::string>& gloss) {
    ExampleRowTexts texts;
    if (example.translation)
        texts.translation = QString::fromStdString(*example.translation);
    // Upper-casing happens after the conversion to QString, so it works on letters and not bytes:
    // "ā" becomes "Ā".
    texts.sentence = QString::fromStdString(example.plainSentence()).toUpper();
    if (gloss)
        texts.gloss =
            localised("in %@").replace(QStringLiteral("%@"), QString::fromStdString(*gloss));
    return texts;
}

// Missing lines and an empty sentence are skipped, so no stray comma is spoken.
QString ExampleRowTexts::spoken() const {
    QStringList lines;
    if (translation)
        lines << *translation;
    if (!sentence.isEmpty())
        lines << sentence;
    if (gloss)
        lines << *gloss;
    return lines.join(QStringLiteral(", "));
}

}  // namespace korvala::ui
