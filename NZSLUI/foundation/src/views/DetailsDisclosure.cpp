#include "korvala/ui/views/DetailsDisclosure.hpp"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

DetailsDisclosure::DetailsDisclosure(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    button_ = new QToolButton(this);
    button_->setText(localised("Details"));
    button_->setCheckable(true);
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setArrowType(Qt::RightArrow);
    button_->setAccessibleName(localised("Details"));
    column->addWidget(button_, 0, Qt::AlignHCenter);
    text_ = new QLabel(this);
    // The detail is the library's own text: never rich text, never translated.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->hide();
    column->addWidget(text_);
    connect(button_, &QToolButton::toggled, this, [this](bool open) {
        button_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        text_->setVisible(open);
    });
    hide();
}

void DetailsDisclosure::setDetails(const QString& details) {
    details_ = details;
    text_->setText(details);
    text_->setAccessibleName(details);
    setOpen(false);
    setVisible(!details.isEmpty());
}

bool DetailsDisclosure::isOpen() const {
    return button_->isChecked();
}

void DetailsDisclosure::setOpen(bool open) {
    button_->setChecked(open);
}

}  // namespace korvala::ui
