#pragma once
// The middle column of the desktop window's three-column browser, chosen by the sidebar place it
// is given: the dictionary column, the recent signs, the favourites or one of the learner's
// lists, and nothing for the places with a page of their own (today, the challenge, practice).
// A change to a place of another kind discards the old column with everything it held (search
// model, facets, filter text, resolved summaries); a change from one list to another keeps the
// list column and hands it the new list. What must outlive a column (the dictionary's term and
// filters, the sign history) lives in the window's navigator. Main thread only.
#include <QWidget>
#include <memory>

#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/navigation/MacSidebarItem.hpp"
#include "korvala/ui/rows/RowContext.hpp"

class QVBoxLayout;

namespace korvala::ui {

class DictionaryBrowserList;
class MacNavigator;
class SavedBrowserColumn;
class WindowContext;

class SignBrowser : public QWidget {
    Q_OBJECT
  public:
    /// `window` must outlive the browser.
    SignBrowser(WindowContext& window, MacSidebarItem source, QWidget* parent = nullptr);
    ~SignBrowser() override;

    const MacSidebarItem& source() const noexcept { return source_; }
    /// Shows the column of another place; the same place changes nothing.
    void setSource(const MacSidebarItem& source);

    /// The window's navigator, whose term, filters and history the columns follow.
    MacNavigator& navigator() const;

    /// The column shown; null for a place without one.
    QWidget* column() const noexcept { return column_; }
    /// The dictionary column, while it is shown.
    DictionaryBrowserList* dictionaryColumn() const noexcept { return dictionary_; }
    /// The recent, favourites or list column, while one is shown.
    SavedBrowserColumn* savedColumn() const noexcept { return saved_; }

  signals:
    /// A new column was built (or the last one taken down).
    void columnChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void build();
    void takeDown();
    template <class Model>
    void showSaved(std::unique_ptr<Model> model, RowContext rows);

    WindowContext& window_;
    MacSidebarItem source_;
    QVBoxLayout* layout_;
    QWidget* column_ = nullptr;
    DictionaryBrowserList* dictionary_ = nullptr;
    SavedBrowserColumn* saved_ = nullptr;
    // The screen model the saved column draws; made and dropped with it.
    std::unique_ptr<QObject> model_;
    DictionaryTask task_;
};

}  // namespace korvala::ui
