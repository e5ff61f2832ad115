#include "korvala/ui/search/BrowserSearchField.hpp"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <utility>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/navigation/MacNavigator.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/SignBrowser.hpp"

namespace korvala::ui {

BrowserSearchField::BrowserSearchField(SignBrowser& browser, QWidget* parent)
    : BrowserSearchField(browser.navigator(), parent) {
    setBrowser(&browser);
}

BrowserSearchField::BrowserSearchField(MacNavigator& navigator, QWidget* parent)
    : QLineEdit(parent), navigator_(navigator) {
    setClearButtonEnabled(true);
    setMinimumWidth(minimumFieldWidth);
    connect(this, &QLineEdit::textEdited, this, &BrowserSearchField::edited);
    connect(this, &QLineEdit::returnPressed, this, &BrowserSearchField::submitted);
    // A term set from elsewhere (a route, a look-up, a rebuilt column) shows here.
    connect(&navigator_, &MacNavigator::searchTermChanged, this, [this] {
        const QString term = QString::fromStdString(navigator_.searchTerm());
        if (dictionary_ && text() != term)
            setText(term);
    });
    bind();
}

void BrowserSearchField::setBrowser(SignBrowser* browser) {
    if (browser == browser_)
        return;
    if (browser_)
        disconnect(browser_, nullptr, this, nullptr);
    browser_ = browser;
    if (browser_) {
        connect(browser_, &SignBrowser::columnChanged, this, &BrowserSearchField::bind);
        // Columns go before the browser's own destroyed signal; bind again once it has gone.
        connect(browser_, &QObject::destroyed, this, &BrowserSearchField::bind,
                Qt::QueuedConnection);
    }
    bind();
}

void BrowserSearchField::fitPlaceholder() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The text's own margins inside the frame (2 a side), and the clear button with its
    // spacing.
    const int clear = style()->pixelMetric(QStyle::PM_SmallIconSize, &option, this) + 12;
    const QSize text(fontMetrics().horizontalAdvance(placeholderText()) + 4 + clear,
                     fontMetrics().height());
    const int needed = style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, this).width();
    setMinimumWidth(std::max(minimumFieldWidth, needed));
    if (maximumWidth() < minimumWidth())
        setMaximumWidth(minimumWidth());
}

void BrowserSearchField::bind() {
    for (const auto& binding : bindings_)
        disconnect(binding);
    bindings_.clear();
    dictionary_ = browser_ ? browser_->dictionaryColumn() : nullptr;
    saved_ = browser_ ? browser_->savedColumn() : nullptr;
    setEnabled(dictionary_ || saved_);
    if (dictionary_) {
        dictionary_->searchField()->hide();
        setPlaceholderText(localised("Search in English or te reo Māori"));
        setAccessibleName(placeholderText());
        setText(QString::fromStdString(navigator_.searchTerm()));
        bindings_.push_back(connect(&dictionary_->column(),
                                    &DictionaryBrowserColumn::fieldFocusChanged, this,
                                    [this](bool focused) {
                                        if (focused)
                                            setFocus(Qt::ShortcutFocusReason);
                                    }));
        if (dictionary_->column().isFieldFocused())
            setFocus(Qt::ShortcutFocusReason);
        bindings_.push_back(
            connect(&dictionary_->column(), &DictionaryBrowserColumn::searchSettled, this, [this] {
                if (std::exchange(downWhenSettled_, false) && hasFocus())
                    goDown();
            }));
    } else if (saved_) {
        QLineEdit* filter = saved_->filterField();
        filter->hide();
        setPlaceholderText(filter->placeholderText());
        setAccessibleName(placeholderText());
        setText(filter->text());
    } else {
        setPlaceholderText({});
        setAccessibleName({});
        clear();
    }
    fitPlaceholder();
    nameClearButton(*this, localised("Clear"));
    // Up from the first row comes back here.
    if (watchedRows_)
        watchedRows_->removeEventFilter(this);
    watchedRows_ = rowsView();
    if (watchedRows_)
        watchedRows_->installEventFilter(this);
}

QAbstractItemView* BrowserSearchField::rowsView() const {
    if (dictionary_)
        return dictionary_->results();
    if (saved_)
        return saved_->list();
    return nullptr;
}

namespace {

// The first row a learner can choose (a list's header row cannot be).
QModelIndex firstChoosableRow(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view.rootIndex());
        if (model->flags(index) & Qt::ItemIsSelectable)
            return index;
    }
    return {};
}

}  // namespace

void BrowserSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        // Straight after typing the rows are still the last term's: go down into the typed
        // term's rows once its search settles.
        if (dictionary_ && dictionary_->column().model() &&
            dictionary_->column().model()->isSearching()) {
            downWhenSettled_ = true;
            return;
        }
        if (goDown())
            return;
    }
    QLineEdit::keyPressEvent(event);
}

bool BrowserSearchField::goDown() {
    QAbstractItemView* rows = rowsView();
    const QModelIndex first = rows ? firstChoosableRow(*rows) : QModelIndex();
    if (!rows || !rows->isVisible() || !first.isValid())
        return false;
    if (!rows->currentIndex().isValid())
        rows->setCurrentIndex(first);
    rows->setFocus(Qt::TabFocusReason);
    return true;
}

bool BrowserSearchField::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: a list being destroyed still sends its filters events, and the
    // comparison would convert the pointer to a list that is by then only a QWidget.
    if (event->type() == QEvent::KeyPress && watched == watchedRows_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier && isEnabled() &&
            isVisible()) {
            const QModelIndex current = watchedRows_->currentIndex();
            const QModelIndex first = firstChoosableRow(*watchedRows_);
            if (!current.isValid() || current.row() <= first.row()) {
                setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

// The column's focus state follows the keyboard, so that a later focus request is a change
// again once the learner has moved away from the field.
void BrowserSearchField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (dictionary_)
        dictionary_->column().setFieldFocused(true);
}

void BrowserSearchField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (dictionary_)
        dictionary_->column().setFieldFocused(false);
}

void BrowserSearchField::edited(const QString& text) {
    downWhenSettled_ = false;
    if (dictionary_)
        navigator_.setSearchTerm(text.toStdString());
    else if (saved_)
        saved_->filterField()->setText(text);
}

void BrowserSearchField::submitted() {
    if (dictionary_)
        dictionary_->submitSearch();
}

}  // namespace korvala::ui
