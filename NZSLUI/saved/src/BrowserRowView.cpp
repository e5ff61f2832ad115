/*
 * Builds one row of a browser list for a sign: a thumbnail at the left and, beside it, the gloss
 * over an optional second line. Everything shown is made once in the constructor from the summary
 * passed in, and selection afterwards only switches the palette role the labels draw with. The row
 * keeps its own summary and context, since the context menu is made from them later, on request.
 */
#include "korvala/ui/saved/BrowserRowView.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"

namespace korvala::ui {

namespace {

// The ignored horizontal policy keeps a long gloss from widening the row: the label takes the
// width the layout gives it and the rest of the text is cut off.
QLabel* oneLine(const std::string& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Dictionary values are shown as they are: never rich text, never looked up.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setFont(font);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

}  // namespace

// The minor gloss wins whenever it is set. The Māori gloss stands in for it only when it differs
// from the main gloss after normalising, so a row never repeats its headword underneath.
std::optional<std::string> BrowserRowView::secondLine(const data::SignSummary& sign) {
    if (sign.minorGloss)
        return sign.minorGloss;
    if (sign.maoriGloss && data::DictionaryStore::normalise(*sign.maoriGloss) !=
                               data::DictionaryStore::normalise(sign.gloss))
        return sign.maoriGloss;
    return std::nullopt;
}

BrowserRowView::BrowserRowView(data::SignSummary sign, RowContext context, QWidget* parent)
    : QWidget(parent), sign_(std::move(sign)), context_(std::move(context)) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(6, 2, 6, 2);
    std::optional<QString> picture;
    if (sign_.pictureName)
        picture = QString::fromStdString(*sign_.pictureName);
    auto* illustration = new SignIllustration(picture, media::IllustrationStore::Size::thumbnail,
                                              44, 33, SignIllustration::Ground::paper, this);
    illustration->setIllustrations(context_.illustrations);
    illustration->setColourScheme(colourScheme(palette()));
    row->addWidget(illustration, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->setContentsMargins(0, 0, 0, 0);
    gloss_ = oneLine(sign_.gloss, Design::Text::rowHeadword(), this);
    textFollowsScheme(*gloss_, primaryTextColour);
    text->addWidget(gloss_);
    QString spoken = gloss_->text();
    if (auto second = secondLine(sign_)) {
        // secondLine() returns the minor gloss whenever there is one, so without it the text here
        // can only be the Māori gloss, which is set in italics.
        const bool maori = !sign_.minorGloss;
        QFont font = systemFont(TextStyle::subheadline, maori);
        font.setItalic(maori);
        second_ = oneLine(*second, font, this);
        textFollowsScheme(*second_, secondaryTextColour);
        text->addWidget(second_);
        spoken += QStringLiteral(", ") + second_->text();
    }
    // The stretch hands the text all the width the thumbnail leaves, which the labels need because
    // their own width hints are ignored.
    row->addLayout(text, 1);
    row->setAlignment(text, Qt::AlignVCenter);
    // Inside a list a label would take the list's text role; these keep their own colours.
    setSelected(false);
    // One element for assistive technology: the lines are read together as the row.
    setAccessibleName(spoken);
}

// A row with a single line has no second label, hence the null test in the loop.
void BrowserRowView::setSelected(bool selected) {
    const auto role = selected ? QPalette::HighlightedText : QPalette::WindowText;
    for (QLabel* label : {gloss_, second_})
        if (label)
            label->setForegroundRole(role);
}

// popup() returns at once, so the menu lives on the heap and deletes itself when it closes; as a
// child of the row it also goes if the row is destroyed first.
void BrowserRowView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new SignContextMenu(sign_, context_, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace korvala::ui
