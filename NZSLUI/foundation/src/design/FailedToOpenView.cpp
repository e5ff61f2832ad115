/*
 * Builds the message shown when the dictionary can't be opened, together with two small widgets
 * helpers for other views. The view is put together once in its constructor as a centred column of
 * symbol, title and error text.
 */
#include "korvala/ui/design/FailedToOpenView.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::ui {

FailedToOpenView::FailedToOpenView(QString message, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the column in
    // the middle.
    layout->addStretch(1);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(QPixmap::fromImage(
        systemSymbolImage("exclamationmark.triangle", 40,
                          palette().color(QPalette::PlaceholderText), devicePixelRatioF())));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    title_ = new QLabel(localised("The dictionary could not be opened"), this);
    title_->setFont(systemFont(TextStyle::title2));
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    description_ = new QLabel(message_, this);  // the error's own text, not translated
    // Without this QLabel would guess the format, and error text containing tags could be shown as
    // rich text.
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    description_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description_);
    layout->addStretch(1);
}

// Takes up no room and stays hidden, so it can sit in a parent without showing.
PlatformEditButton::PlatformEditButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(0, 0);
    hide();
}

// Makes an upper-case heading label. The parent owns it; with a null parent the caller does.
QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = systemFont(TextStyle::footnote);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::WindowText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

}  // namespace korvala::ui
