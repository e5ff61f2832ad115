#include "korvala/ui/search/DictionaryBrowserList.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/search/CorrectionNotice.hpp"

namespace korvala::ui {

namespace {

QString quoted(const std::string& term) {
    return QString::fromStdString(term);
}

QString trimmedTerm(const MacNavigator& navigator) {
    return QString::fromStdString(navigator.searchTerm()).trimmed();
}

}  // namespace

DictionaryBrowserList::DictionaryBrowserList(Router& router, RowContext rows, Executor& mainThread,
                                             Worker& dictionaryWorker, QWidget* parent)
    : QWidget(parent), router_(router), column_(router, mainThread, dictionaryWorker) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(localised("Search in English or te reo Māori"));
    field_->setClearButtonEnabled(true);
    field_->setText(QString::fromStdString(router.mac().searchTerm()));
    filterBar_ = new DictionaryFilterBar(this);
    filterBar_->setFilters(router.mac().filters());
    stack_ = new QStackedWidget(this);
    loading_ = new DictionaryLoadingView(stack_);
    blank_ = new QWidget(stack_);
    resultsPage_ = new QWidget(stack_);
    auto* page = new QVBoxLayout(resultsPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    results_ = new BrowserSignList(std::move(rows), router.mac(), resultsPage_);
    page->addWidget(results_, 1);
    state_ = new EmptyStateView(stack_);
    for (QWidget* content :
         {static_cast<QWidget*>(loading_), blank_, resultsPage_, static_cast<QWidget*>(state_)})
        stack_->addWidget(content);
    layout->addWidget(field_);
    layout->addWidget(filterBar_);
    layout->addWidget(stack_, 1);

    MacNavigator& navigator = router.mac();
    connect(field_, &QLineEdit::textEdited, this,
            [&navigator](const QString& text) { navigator.setSearchTerm(text.toStdString()); });
    connect(&navigator, &MacNavigator::searchTermChanged, this, [this, &navigator] {
        const QString term = QString::fromStdString(navigator.searchTerm());
        if (field_->text() != term)
            field_->setText(term);
    });
    connect(filterBar_, &DictionaryFilterBar::filtersChanged, this,
            [&navigator](const data::SearchFilters& filters) { navigator.setFilters(filters); });
    connect(&navigator, &MacNavigator::filtersChanged, this,
            [this, &navigator] { filterBar_->setFilters(navigator.filters()); });
    connect(field_, &QLineEdit::returnPressed, this, &DictionaryBrowserList::submitSearch);
    field_->installEventFilter(this);
    results_->setSentences([this] { return sentenceRows(); });
    connect(results_, &BrowserSignList::sentenceActivated, this,
            [this](std::int64_t sign) { column_.open(sign); });
    connect(&column_, &DictionaryBrowserColumn::fieldFocusChanged, this, [this](bool focused) {
        if (focused)
            field_->setFocus();
    });
    // A submit moves the keyboard to the results, also one that waited for its search.
    connect(&column_, &DictionaryBrowserColumn::submitted, this, [this] { results_->setFocus(); });
    connect(&column_, &DictionaryBrowserColumn::taxonomyChanged, this,
            [this] { filterBar_->setTaxonomy(column_.taxonomy()); });
    // Every search ends settled, a failed one too: the rows are replaced once per search.
    connect(&column_, &DictionaryBrowserColumn::searchSettled, this,
            &DictionaryBrowserList::refresh);
    connect(&column_, &DictionaryBrowserColumn::modelMade, this, [this] { refresh(); });
    refresh();
}

QWidget* DictionaryBrowserList::currentContent() const {
    QWidget* shown = stack_->currentWidget();
    return shown == resultsPage_ ? results_ : shown;
}

bool DictionaryBrowserList::eventFilter(QObject* watched, QEvent* event) {
    // The column's focus state follows the keyboard, so that a later focus request is a change
    // again once the learner has moved away from the field.
    if (watched == field_ && event->type() == QEvent::FocusIn)
        column_.setFieldFocused(true);
    else if (watched == field_ && event->type() == QEvent::FocusOut)
        column_.setFieldFocused(false);
    return QWidget::eventFilter(watched, event);
}

bool DictionaryBrowserList::submitSearch() {
    return column_.submit();
}

QWidget* DictionaryBrowserList::makeHeader() {
    const SearchModel* model = column_.model();
    if (!model || model->phase().kind != SearchModel::Phase::Kind::corrected)
        return nullptr;
    return new CorrectionNotice(trimmedTerm(router_.mac()),
                                QString::fromStdString(model->phase().text));
}

QWidget* DictionaryBrowserList::makeFooter() {
    const QString term = trimmedTerm(router_.mac());
    if (!column_.model() || term.isEmpty())
        return nullptr;
    auto* footer = new NZSLShareFooter(term);
    footer->setContentsMargins(12, 8, 12, 8);
    return footer;
}

void DictionaryBrowserList::replaceFrames() {
    delete header_;
    delete footer_;
    auto* page = static_cast<QVBoxLayout*>(resultsPage_->layout());
    if ((header_ = makeHeader()))
        page->insertWidget(0, header_);
    if ((footer_ = makeFooter()))
        page->addWidget(footer_);
}

std::vector<BrowserSentenceRow> DictionaryBrowserList::sentenceRows() const {
    std::vector<BrowserSentenceRow> rows;
    const SearchModel* model = column_.model();
    if (!model)
        return rows;
    const auto& glosses = model->sentenceGlosses();
    for (const auto& example : model->sentences()) {
        BrowserSentenceRow row;
        if (example.translation)
            row.translation = QString::fromStdString(*example.translation);
        row.sentence = QString::fromStdString(example.plainSentence()).toUpper();
        if (auto found = glosses.find(example.signID); found != glosses.end())
            row.gloss = localised("in %@").replace(QStringLiteral("%@"),
                                                   QString::fromStdString(found->second));
        row.signID = example.signID;
        rows.push_back(std::move(row));
    }
    return rows;
}

void DictionaryBrowserList::refresh() {
    const SearchModel* model = column_.model();
    if (!model) {
        filterBar_->setLocationCounts({});
        filterBar_->setCount(std::nullopt);
        stack_->setCurrentWidget(loading_);
        return;
    }
    using Kind = SearchModel::Phase::Kind;
    const auto& phase = model->phase();
    filterBar_->setLocationCounts(model->locationCounts());
    filterBar_->setCount(phase.kind == Kind::loading
                             ? std::nullopt
                             : std::optional<std::int64_t>(model->signs().size()));
    switch (phase.kind) {
        case Kind::idle:
        case Kind::loading:
            stack_->setCurrentWidget(blank_);
            return;
        case Kind::ready:
        case Kind::corrected: {
            std::vector<BrowserRow> rows;
            for (const auto& sign : model->signs())
                rows.push_back({BrowserRow::signRowID(sign.id), sign.id, sign});
            results_->rows().setRows(std::move(rows));
            results_->refresh();
            replaceFrames();
            stack_->setCurrentWidget(resultsPage_);
            return;
        }
        case Kind::noMatches: {
            const auto& filters = router_.mac().filters();
            const bool filtered = !(filters == data::SearchFilters{});
            state_->setIcon("magnifyingglass");
            state_->setTitle(localised("No signs found"));
            if (phase.text.empty())
                state_->setDescription(localised("No sign matches all of these filters."));
            else if (filtered)
                state_->setDescription(localised("No sign for “") + quoted(phase.text) +
                                       localised("” matches these filters."));
            else
                state_->setDescription(localised("The dictionary has no sign for “") +
                                       quoted(phase.text) + QStringLiteral("”."));
            std::vector<EmptyStateView::Action> actions;
            if (filtered)
                actions.push_back(
                    {localised("Clear Filters"), [this] { router_.mac().setFilters({}); }});
            if (!phase.text.empty())
                if (auto url = NZSLShareLink::searchURL(quoted(phase.text)))
                    actions.push_back({localised("Try NZSL Share"),
                                       [url = *url] { QDesktopServices::openUrl(url); }});
            state_->setActions(std::move(actions));
            stack_->setCurrentWidget(state_);
            return;
        }
        case Kind::failed:
            state_->setIcon("exclamationmark.triangle");
            state_->setTitle(localised("Search stopped working"));
            state_->setDescription(QString::fromStdString(phase.text));
            state_->setActions({});
            stack_->setCurrentWidget(state_);
            return;
    }
}

}  // namespace korvala::ui
