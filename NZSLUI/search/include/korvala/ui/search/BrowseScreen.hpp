#pragma once
// What the handshape, handshape-group, location and topic screens share: a page that loads
// through `DictionaryTask` each time it comes on screen with a dictionary (and again when
// another store takes its place), and a stack of its states.
#include <QStackedWidget>

#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/search/BrowseLoad.hpp"
#include "korvala/ui/search/SearchEnvironment.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"
#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

class BrowseScreen : public Page {
    Q_OBJECT
  public:
    ~BrowseScreen() override;
    QStackedWidget* states() const noexcept { return stack_; }
    /// The loading view, shown until the first load has finished.
    DictionaryLoadingView* loadingView() const noexcept { return loading_; }
    /// The empty or failed state, where the screen has one.
    EmptyStateView* emptyState() const noexcept { return empty_; }

  protected:
    explicit BrowseScreen(SearchEnvironment environment, QWidget* parent = nullptr);
    /// Called with the dictionary each time the screen should load.
    virtual void load(std::shared_ptr<DictionaryBrowsing> dictionary) = 0;
    /// Called after every applied load and change of the screen's model.
    virtual void refresh() = 0;
    void follow(BrowseLoad& model);
    void showEmpty(const std::string& symbol, const QString& title);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    SearchEnvironment environment_;
    QStackedWidget* stack_;
    DictionaryLoadingView* loading_;
    EmptyStateView* empty_;

  private:
    DictionaryTask task_;
};

}  // namespace korvala::ui
