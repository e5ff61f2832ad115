#include "korvala/ui/saved/SavedSignsViews.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

namespace {
QPixmap symbolPixmap(const std::string& symbol, const QColor& colour, int points) {
    return symbolIcon(symbol, colour).pixmap(points, points);
}
}  // namespace

SyncStatusNote::SyncStatusNote(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    text_->setFont(systemFont(TextStyle::footnote, false, textScale()));
    text_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    hide();
}

void SyncStatusNote::setStatus(const userdata::SyncStatus& status) {
    setContent(syncNoteContent(status));
}

void SyncStatusNote::setContent(const std::optional<SyncNoteContent>& note) {
    if (!note) {
        symbol_.clear();
        text_->clear();
        hide();
        return;
    }
    symbol_ = note->symbol;
    icon_->setPixmap(symbolPixmap(symbol_, palette().color(QPalette::PlaceholderText), 16));
    text_->setText(note->text);
    show();
}

MissingSignLabel::MissingSignLabel(std::int64_t signID, QWidget* parent)
    : QWidget(parent), signID_(signID) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    auto* icon = new QLabel(this);
    const QColor tertiary = tertiaryTextColour(colourScheme(palette()));
    icon->setPixmap(symbolPixmap("questionmark.circle", tertiary, 20));
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    title_ = new QLabel(localised("This sign is no longer in the dictionary"), this);
    title_->setForegroundRole(QPalette::PlaceholderText);
    number_ = new QLabel(missingSignNumber(signID), this);
    QFont digits = systemFont(TextStyle::caption, false, textScale());
    digits.setStyleHint(QFont::Monospace);
    number_->setFont(digits);
    QPalette ink = number_->palette();
    ink.setColor(QPalette::WindowText, tertiary);
    number_->setPalette(ink);
    lines->addWidget(title_);
    lines->addWidget(number_);
    row->addWidget(icon);
    row->addLayout(lines, 1);
}

SavedSignsEmptyState::SavedSignsEmptyState(SavedSignsKind kind, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    auto* column = new QVBoxLayout(this);
    view_ = new EmptyStateView(this);
    note_ = new SyncStatusNote(this);
    column->addStretch(1);
    column->addWidget(view_);
    column->addWidget(note_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    refresh();
}

void SavedSignsEmptyState::setKind(SavedSignsKind kind) {
    kind_ = kind;
    refresh();
}

void SavedSignsEmptyState::setStatus(const userdata::SyncStatus& status) {
    status_ = status;
    refresh();
}

void SavedSignsEmptyState::refresh() {
    content_ = savedEmptyContent(kind_, status_);
    view_->setBusy(content_.busy);
    view_->setIcon(content_.symbol);
    view_->setTitle(content_.title);
    view_->setDescription(content_.description);
    if (content_.note)
        note_->setStatus(status_);
    else
        note_->setStatus(userdata::SyncStatus::upToDate());
}

QMessageBox* clearHistoryConfirmation(QWidget* parent, std::function<void()> clear) {
    auto* box = new QMessageBox(QMessageBox::Warning, localised("Recent"),
                                localised("Clear your history?"), QMessageBox::NoButton, parent);
    box->setInformativeText(localised("The signs themselves are not affected."));
    auto* confirm = box->addButton(localised("Clear history"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(confirm, &QPushButton::clicked, box, std::move(clear));
    return box;
}

}  // namespace korvala::ui
