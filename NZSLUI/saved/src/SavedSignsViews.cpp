#include "korvala/ui/saved/SavedSignsViews.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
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

EmptyStateSign::EmptyStateSign(EmptyStateScreen screen, Source source, QWidget* parent)
    : QWidget(parent),
      screen_(screen),
      source_(std::move(source)),
      tasks_(*source_.mainThread, *source_.worker) {
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    hide();
    if (source_.dictionary)
        connect(source_.dictionary, &DictionaryHandle::changed, this, &EmptyStateSign::load);
    load();
}

void EmptyStateSign::load() {
    if (illustration_ || !source_.dictionary)
        return;  // loaded at most once
    auto store = source_.dictionary->current();
    if (!store)
        return;
    const std::int64_t id = emptyStateSignID(screen_);
    tasks_.run(
        "sign",
        [store, id]() -> std::optional<data::Sign> {
            try {
                return store->sign(id);
            } catch (...) {
                return std::nullopt;
            }
        },
        [this](std::optional<data::Sign> sign) {
            if (!sign || !sign->pictureName || illustration_)
                return;
            illustration_ = new SignIllustration(QString::fromStdString(*sign->pictureName),
                                                 media::IllustrationStore::Size::full, 160.0, 120.0,
                                                 SignIllustration::Ground::ink, this);
            illustration_->setIllustrations(source_.illustrations);
            illustration_->setAccessibleName(localised("The NZSL sign for ") +
                                             QString::fromStdString(sign->gloss));
            layout()->addWidget(illustration_);
            show();
            emit pictureChanged();
        });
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

void SavedSignsEmptyState::usePictures(EmptyStateSign::Source source) {
    source_ = std::move(source);
    refresh();
}

EmptyStateSign* SavedSignsEmptyState::picture() const {
    for (const auto& [screen, sign] : pictures_)
        if (content_.picture == screen)
            return sign;
    return nullptr;
}

void SavedSignsEmptyState::refresh() {
    content_ = savedEmptyContent(kind_, status_);
    view_->setBusy(content_.busy);
    if (source_ && content_.picture && !picture()) {
        auto* sign = new EmptyStateSign(*content_.picture, *source_, view_);
        static_cast<QVBoxLayout*>(view_->layout())->insertWidget(0, sign, 0, Qt::AlignHCenter);
        connect(sign, &EmptyStateSign::pictureChanged, this, [this] { refresh(); });
        pictures_.emplace_back(*content_.picture, sign);
    }
    EmptyStateSign* shown = picture();
    for (const auto& [screen, sign] : pictures_)
        sign->setVisible(sign == shown && sign->hasPicture());
    view_->setIcon(shown && shown->hasPicture() ? std::string() : content_.symbol);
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
