/*
 * Shows the installed dictionary version, a button that checks for updates, and the progress and
 * outcome of that check. The constructor creates each widget once, and refresh() then fills them
 * from the model whenever it reports a change or the palette turns. No state is kept here besides
 * the widgets, so refresh() can run at any time and as often as needed.
 */
#include "korvala/ui/shell/DictionaryDataSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/views/DetailsDisclosure.hpp"

namespace korvala::ui {

DictionaryDataSection::DictionaryDataSection(DictionaryUpdater& updater, QWidget* parent)
    : QWidget(parent), model_(updater) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sectionLabel(DictionaryDataModel::header(), this));

    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(DictionaryDataModel::versionLabel(), this));
    versionRow->addStretch();
    version_ = new QLabel(this);
    versionRow->addWidget(version_);
    layout->addLayout(versionRow);

    auto* buttonRow = new QHBoxLayout;
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);  // indeterminate
    spinner_->setTextVisible(false);
    spinner_->setFixedWidth(40);
    button_ = new QPushButton(this);
    buttonRow->addWidget(spinner_);
    buttonRow->addWidget(button_);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    // The icon and text share a container so that hiding it removes both, together with the space
    // they take.
    statusRow_ = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusIcon_ = new QLabel(statusRow_);
    statusText_ = new QLabel(statusRow_);
    statusText_->setWordWrap(true);
    statusText_->setForegroundRole(QPalette::PlaceholderText);
    statusLayout->addWidget(statusIcon_);
    statusLayout->addWidget(statusText_, 1);
    layout->addWidget(statusRow_);
    // Sits outside the status row, so refresh() has to empty it separately when there is no row.
    details_ = new DetailsDisclosure(this);
    layout->addWidget(details_, 0, Qt::AlignLeading);

    auto* footer = new QLabel(DictionaryDataModel::footer(), this);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(footer);

    // The button does not wait for the check: the model's changes redraw the section.
    connect(button_, &QPushButton::clicked, this, [this] { model_.check(); });
    // This and the palette hook stay at the end of the constructor, because refresh() uses the
    // widgets made above and the hook runs it at once.
    connect(&model_, &DictionaryDataModel::changed, this, &DictionaryDataSection::refresh);
    // Now, and again when the desktop turns between light and dark: the status symbol is drawn
    // in the text colour of the scheme.
    followsPalette(*this, [this] { refresh(); });
}

void DictionaryDataSection::refresh() {
    version_->setText(model_.versionText());
    button_->setText(model_.buttonText());
    button_->setEnabled(model_.buttonEnabled());
    spinner_->setVisible(model_.showsProgress());
    const auto row = model_.statusRow();
    statusRow_->setVisible(row.has_value());
    // No row counts as empty details, so the text of an earlier failure is cleared when a new
    // check starts.
    const QString details = row ? row->details : QString();
    // Set only when the text differs, so a refresh for another reason, such as a new palette,
    // leaves the disclosure as it is.
    if (details != details_->details())
        details_->setDetails(details);
    // The hidden row keeps its old icon and text; they are replaced below before it is next seen.
    if (!row)
        return;
    const QColor ink = primaryTextColour(colourScheme(palette()));
    statusIcon_->setPixmap(symbolIcon(row->symbol, ink).pixmap(16, 16));
    statusText_->setText(row->text);
    // Starts from the section's font, not the label's, so repeated refreshes do not shrink the
    // text further: 10 pt gives 8.5 pt each time, where scaling the label's own font would give
    // 7.2 pt on the second pass. It also brings back full size after a failure.
    QFont font = this->font();
    if (row->footnote)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    statusText_->setFont(font);
}

}  // namespace korvala::ui
