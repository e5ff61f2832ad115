#include "korvala/ui/rows/SignRow.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "RowLabel.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/rows/RowTexts.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"

namespace korvala::ui {

SignRow::SignRow(data::SignSummary sign, RowContext context, QWidget* parent)
    : QWidget(parent), sign_(std::move(sign)), context_(std::move(context)) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->setContentsMargins(0, 2, 0, 2);
    std::optional<QString> picture;
    if (sign_.pictureName)
        picture = QString::fromStdString(*sign_.pictureName);
    illustration_ = new SignIllustration(picture, media::IllustrationStore::Size::thumbnail, 60, 46,
                                         SignIllustration::Ground::paper, this);
    illustration_->setIllustrations(context_.illustrations);
    illustration_->setColourScheme(colourScheme(palette()));
    row->addWidget(illustration_, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    gloss_ = rowTextLabel(QString::fromStdString(sign_.gloss), Design::Text::rowHeadword(),
                          primaryTextColour, this);
    text->addWidget(gloss_);
    if (sign_.minorGloss) {
        minor_ = rowTextLabel(QString::fromStdString(*sign_.minorGloss),
                              systemFont(TextStyle::subheadline), secondaryTextColour, this);
        text->addWidget(minor_);
    }
    row->addLayout(text, 1);
    row->setAlignment(text, Qt::AlignVCenter);

    // One element for assistive technology: the labels are read together as the row.
    setAccessibleName(signRowSpokenText(sign_));
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

SignContextMenu* SignRow::makeContextMenu(QWidget* parent) const {
    return new SignContextMenu(sign_, context_, parent);
}

SignMimeData* SignRow::makeDragData() const {
    return new SignMimeData(SharedSign(sign_), DraggedSign::dragForms(), context_.illustrations);
}

void SignRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // On a dark ground the thumbnail is inked in the text colour rather than set on a white card.
    if (event->type() == QEvent::PaletteChange)
        illustration_->setColourScheme(colourScheme(palette()));
}

void SignRow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void SignRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressedAt_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void SignRow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() <
            QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->setPixmap(grab());
    drag->exec(Qt::CopyAction);
}

}  // namespace korvala::ui
