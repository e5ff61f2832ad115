#include "korvala/ui/search/BrowserSearchField.hpp"

#include "korvala/ui/ModuleBundle.hpp"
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
    setMinimumWidth(200);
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
