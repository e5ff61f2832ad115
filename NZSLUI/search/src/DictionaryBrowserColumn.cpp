#include "korvala/ui/search/DictionaryBrowserColumn.hpp"

#include <utility>

namespace korvala::ui {

DictionaryBrowserColumn::DictionaryBrowserColumn(Router& router, Executor& mainThread,
                                                 Worker& dictionaryWorker, QObject* parent)
    : QObject(parent),
      router_(router),
      navigator_(router.mac()),
      mainThread_(mainThread),
      worker_(dictionaryWorker),
      tasks_(mainThread, dictionaryWorker) {
    // Typing waits out the pause; a filter runs at once. Neither runs before the model exists.
    connect(&navigator_, &MacNavigator::searchTermChanged, this, [this] { run(true); });
    connect(&navigator_, &MacNavigator::filtersChanged, this, [this] { run(false); });
    connect(&navigator_, &MacNavigator::showsBestMatchChanged, this,
            &DictionaryBrowserColumn::bestMatchRaised);
    connect(&router_, &Router::wantsSearchFocusChanged, this,
            &DictionaryBrowserColumn::takeFocusRequest);
}

void DictionaryBrowserColumn::prepare(std::shared_ptr<DictionaryBrowsing> dictionary) {
    if (!dictionary)
        return;
    if (!taxonomy_.handshapes.empty()) {
        makeModel(std::move(dictionary));
        return;
    }
    tasks_.run(
        "taxonomy", [dictionary] { return Taxonomy::load(*dictionary); },
        [this, dictionary](Taxonomy taxonomy) {
            if (!(taxonomy == taxonomy_)) {
                taxonomy_ = std::move(taxonomy);
                emit taxonomyChanged();
            }
            makeModel(dictionary);
        });
}

void DictionaryBrowserColumn::makeModel(std::shared_ptr<DictionaryBrowsing> dictionary) {
    if (model_)
        return;
    model_ = std::make_unique<SearchModel>(std::move(dictionary), typingPause,
                                           SearchModel::EmptyTerm::browse, mainThread_, worker_);
    // Only searches of the model that now exists count: making it is no search, so it must
    // not use up a best-match request that a reveal raised before the column was built. A
    // failed search settles the request too, opening nothing.
    connect(model_.get(), &SearchModel::settled, this, &DictionaryBrowserColumn::searchCompleted);
    run(false);
    emit modelMade();
}

void DictionaryBrowserColumn::run(bool typing) {
    if (!model_)
        return;
    askedTerm_ = navigator_.searchTerm();
    askedFilters_ = navigator_.filters();
    submitWhenSettled_ = false;
    model_->update(askedTerm_, askedFilters_, typing);
}

void DictionaryBrowserColumn::appear() {
    onScreen_ = true;
    takeFocusRequest();
}

void DictionaryBrowserColumn::takeFocusRequest() {
    if (!onScreen_ || !router_.wantsSearchFocus())
        return;
    setFieldFocused(true);
    router_.setWantsSearchFocus(false);
}

void DictionaryBrowserColumn::setFieldFocused(bool focused) {
    if (focused == fieldFocused_)
        return;
    fieldFocused_ = focused;
    emit fieldFocusChanged(focused);
}

bool DictionaryBrowserColumn::hasUsableResults() const {
    if (!model_)
        return false;
    using Kind = SearchModel::Phase::Kind;
    const Kind kind = model_->phase().kind;
    return (kind == Kind::ready || kind == Kind::corrected) && !model_->signs().empty();
}

bool DictionaryBrowserColumn::submit() {
    if (model_ && model_->isSearching()) {
        submitWhenSettled_ = true;
        return false;
    }
    if (!hasUsableResults())
        return false;
    open(model_->signs().front().id);
    setFieldFocused(false);
    emit submitted();
    return true;
}

void DictionaryBrowserColumn::open(std::int64_t signID) {
    SignHistory fresh;
    fresh.start(signID);
    navigator_.setHistory(fresh);
}

void DictionaryBrowserColumn::searchCompleted() {
    // The rows are the new ones before anything acts on them: moving the keyboard into rows
    // that are still the last search's makes their first row current, and opens it.
    emit searchSettled();
    const bool submitting = std::exchange(submitWhenSettled_, false);
    if (submitting)
        submit();
    if (navigator_.showsBestMatch()) {
        navigator_.setShowsBestMatch(false);
        if (!submitting && hasUsableResults())
            open(model_->signs().front().id);
    }
}

void DictionaryBrowserColumn::bestMatchRaised() {
    if (!navigator_.showsBestMatch() || !model_ || model_->isSearching())
        return;
    // A look-up of what is already shown starts no search: answer it from the results now,
    // or the request would wait and open the first result of some later, unrelated search.
    if (navigator_.searchTerm() == askedTerm_ && navigator_.filters() == askedFilters_)
        searchCompleted();
}

}  // namespace korvala::ui
