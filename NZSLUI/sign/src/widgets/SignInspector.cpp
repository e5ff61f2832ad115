/*
 * Shows the details of a sign as headed sections of label and value rows, and wraps them in a
 * scrolling popup. The constructor builds all rows once from signInspectorSections(); nothing is
 * updated later. headers() and valueOf() keep no list of their own but search the widget tree, so
 * they depend on the object names and form layouts the constructor sets up. The panel sizes itself
 * to the inspector's content up to a maximum, and reports when it is hidden.
 */
#include "korvala/ui/sign/widgets/SignInspector.hpp"

#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/RevealInBrowser.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/sign/SignSections.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

SignInspector::SignInspector(const data::Sign& sign, Router* router, BrowserEnvironment browser,
                             QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    const QFont small = systemFont(TextStyle::subheadline);
    for (const auto& section : signInspectorSections(sign, learnerLocale())) {
        auto* header = sectionLabel(section.header, this);
        header->setObjectName(QStringLiteral("inspectorHeader"));
        // The count is still 0 only before the first header, so the gap of 8 separates sections
        // without pushing the first one down.
        column->addSpacing(column->count() == 0 ? 0 : 8);
        column->addWidget(header);
        auto* form = new QFormLayout;
        form->setContentsMargins(0, 0, 0, 0);
        form->setHorizontalSpacing(12);
        form->setVerticalSpacing(4);
        for (const auto& row : section.rows) {
            auto* value = new QLabel(row.value, this);
            value->setFont(small);
            value->setWordWrap(true);
            // What goes into the form: the label itself, or the widget revealInBrowser() returns
            // for it when the row has a link.
            QWidget* shown = value;
            if (row.selectable) {
                QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                // The fixed-width font comes at the system's own size, so it is given the size of
                // the other values.
                digits.setPointSizeF(small.pointSizeF());
                value->setFont(digits);
                value->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                               Qt::TextSelectableByKeyboard);
            }
            if (row.link) {
                QPalette accent = value->palette();
                // QLabel paints its text in the WindowText role, so changing that one colour is
                // enough to mark the link.
                accent.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
                value->setPalette(accent);
                shown = revealInBrowser(value, *row.link, row.help, router, browser);
            }
            if (row.label.isEmpty()) {
                // A row without a label spans both columns and has no label item, so valueOf()
                // passes over it.
                form->addRow(shown);
            } else {
                auto* label = new QLabel(row.label, this);
                label->setFont(small);
                label->setObjectName(QStringLiteral("inspectorLabel"));
                form->addRow(label, shown);
            }
        }
        column->addLayout(form);
    }
    column->addStretch();
}

QStringList SignInspector::headers() const {
    QStringList list;
    for (auto* label : findChildren<QLabel*>(QStringLiteral("inspectorHeader")))
        list << label->text();
    return list;
}

// Takes the first row whose label matches, ignoring case; a later row with the same label is not
// reached. Null when no row matches.
QLabel* SignInspector::valueOf(const QString& label) const {
    for (auto* form : findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            auto* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto* shown = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            if (!shown || !fieldItem || shown->text().compare(label, Qt::CaseInsensitive) != 0)
                continue;
            QWidget* field = fieldItem->widget();
            if (auto* value = qobject_cast<QLabel*>(field))
                return value;
            // A linked value may sit inside another widget, so the first label within it is taken.
            return field ? field->findChild<QLabel*>() : nullptr;
        }
    }
    return nullptr;
}

SignInspectorPanel::SignInspectorPanel(const data::Sign& sign, Router* router,
                                       BrowserEnvironment browser, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(panelWidth);
    setMaximumHeight(panelMaximumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inspector_ = new SignInspector(sign, router, browser, scroll);
    scroll->setWidget(inspector_);
    layout->addWidget(scroll);
    // heightForWidth() is not positive when the layout has no height that depends on width; the
    // size hint then stands in.
    const int wanted = inspector_->heightForWidth(panelWidth) > 0
                           ? inspector_->heightForWidth(panelWidth)
                           : inspector_->sizeHint().height();
    // Content 200 high asks for 204; once the sum passes the maximum, the panel stops growing and
    // the rest scrolls.
    resize(panelWidth, std::min(panelMaximumHeight, wanted + 4));
}

// Sent on every hide, including the one Qt makes itself when a click outside dismisses the popup,
// so an owner has one signal to listen to.
void SignInspectorPanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

}  // namespace korvala::ui
