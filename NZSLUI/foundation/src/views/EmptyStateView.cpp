/*
 * Fills an empty area with a centred column: icon or progress bar, title, description, expandable
 * details and a row of action buttons. The labels start hidden and their setters show them when
 * given content, so callers set just what they need. The icon depends on the symbol, the busy flag
 * and the palette, so a change to any of these goes through refreshIcon.
 */
#include "korvala/ui/views/EmptyStateView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/views/DetailsDisclosure.hpp"

namespace korvala::ui {

namespace {
constexpr int iconPoints = 48;
}

EmptyStateView::EmptyStateView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);

    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->hide();
    busyIndicator_ = new QProgressBar(this);
    busyIndicator_->setRange(0, 0);  // indeterminate
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setMaximumWidth(160);
    busyIndicator_->hide();
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(systemFont(TextStyle::title2, false, textScale()));
    title_->hide();
    description_ = new QLabel(this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    description_->hide();

    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addWidget(busyIndicator_, 0, Qt::AlignHCenter);
    column->addWidget(title_);
    column->addWidget(description_);
    // Stays hidden by itself until it is given non-empty details.
    details_ = new DetailsDisclosure(this);
    column->addWidget(details_);
    actionRow_ = new QHBoxLayout();
    actionRow_->setAlignment(Qt::AlignCenter);
    column->addLayout(actionRow_);
}

void EmptyStateView::setIcon(const std::string& symbol) {
    // Kept so that the icon can be drawn again when busy ends or the palette changes.
    symbol_ = symbol;
    refreshIcon();
}

void EmptyStateView::refreshIcon() {
    // The progress bar takes the icon's place while busy, so the two are not shown together. An
    // empty symbol means no icon.
    if (symbol_.empty() || busy_) {
        icon_->hide();
        return;
    }
    const QColor ink = palette().color(QPalette::PlaceholderText);
    // The ink is drawn into the pixmap, which therefore keeps its old colour until it is made
    // again.
    icon_->setPixmap(symbolIcon(symbol_, ink).pixmap(iconPoints, iconPoints));
    icon_->show();
}

void EmptyStateView::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

void EmptyStateView::setDescription(const QString& description) {
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
}

void EmptyStateView::setDetails(const QString& details) {
    details_->setDetails(details);
}

void EmptyStateView::setActions(std::vector<Action> actions) {
    for (auto* button : buttons_)
        delete button;
    buttons_.clear();
    for (auto& action : actions) {
        auto* button = new QPushButton(action.title, this);
        connect(button, &QPushButton::clicked, this, [run = std::move(action.run)] {
            // An action may come without a function; its button then does nothing when clicked.
            if (run)
                run();
        });
        actionRow_->addWidget(button);
        buttons_.push_back(button);
    }
}

void EmptyStateView::setBusy(bool busy) {
    // The flag must be set before refreshIcon reads it, or the icon would lag one call behind.
    busy_ = busy;
    busyIndicator_->setVisible(busy);
    refreshIcon();
}

void EmptyStateView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();  // the drawn icon follows the scheme
    QWidget::changeEvent(event);
}

// An EmptyStateView preset as a busy message, with no icon, title or action of its own.
DictionaryLoadingView::DictionaryLoadingView(QWidget* parent) : EmptyStateView(parent) {
    setBusy(true);
    setDescription(localised("Opening the dictionary…"));
}

}  // namespace korvala::ui
