#pragma once
// The main window's content: the sidebar of the application's places beside the columns the
// selected place needs. A place that browses signs (the dictionary, recent, favourites, a list)
// shows three columns: the sidebar, the browser column and the entry pane of the chosen sign. A
// place of the day (Sign of the Day, Daily Challenge, Practice) shows two: the sidebar and a page
// stack over the navigator's page path. It also asks for a new list's name, deletes lists from
// the sidebar, and gives the window its one playback transport (the window context's). Main
// thread only.
#include <QInputDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/shell/PageStack.hpp"
#include "korvala/ui/shell/ScreenFactory.hpp"
#include "korvala/ui/shell/SidebarModel.hpp"

class QMenu;
class QPushButton;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvala::ui {

class BrowserSearchField;
class SignEntryPane;

/// Column widths of the main window, in points.
struct ColumnWidths {
    int minimum;
    int ideal;
    int maximum;  ///< QWIDGETSIZE_MAX: none
};

class MacRootView : public QWidget {
    Q_OBJECT
  public:
    // Narrow enough for half of a 1920-pixel screen, frame included.
    static constexpr QSize minimumWindowSize{940, 560};
    static constexpr int newListPromptMinimumWidth = 360;
    static constexpr ColumnWidths sidebarWidths{180, 210, 280};
    static constexpr ColumnWidths browserWidths{220, 290, 420};
    static constexpr ColumnWidths entryWidths{340, 640, QWIDGETSIZE_MAX};

    /// The window context and the factory must outlive the view.
    MacRootView(WindowContext& window, ScreenFactory& screens, QWidget* parent = nullptr);
    ~MacRootView() override;

    SidebarModel& sidebar() noexcept { return sidebar_; }
    /// The window's title for the place shown: the page's in two columns, else the place's.
    QString title() const;
    /// Three columns (a place that browses signs) rather than two.
    bool showsThreeColumns() const;

    QTreeWidget* sidebarList() const noexcept { return list_; }
    QPushButton* newListButton() const noexcept { return newList_; }
    QSplitter* columns() const noexcept { return columns_; }
    /// The browser column's place, and the browser it holds once a browsing place was shown.
    QWidget* browserColumn() const noexcept { return browser_; }
    SignBrowser* signBrowser() const noexcept { return signBrowser_; }
    /// The search field over the sign pane, bound to the browser.
    BrowserSearchField* searchField() const noexcept { return searchField_; }
    QWidget* entryColumn() const noexcept { return entry_; }
    SignEntryPane* entryPane() const noexcept { return pane_; }
    PageStack* detail() const noexcept { return detail_; }

    /// The sidebar row of a place; null when the sidebar has none.
    QTreeWidgetItem* rowItem(const MacSidebarItem& item) const;
    /// The row's "Delete List" menu; null for a row that is not a list.
    QMenu* makeRowMenu(QTreeWidgetItem* row);

    /// The open "New List" prompt; null while none is open.
    QInputDialog* newListPrompt() const { return prompt_; }

  signals:
    void titleChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void orderTabStops();
    void rebuildSidebar();
    void fillRow(QTreeWidgetItem& item, const SidebarModel::Row& row);
    void syncSelection();
    void followSelection();
    void takeNewListRequest();
    void openNewListPrompt();

    WindowContext& window_;
    ScreenFactory& screens_;
    SidebarModel sidebar_;
    QSplitter* columns_;
    QWidget* sidebarColumn_;
    QTreeWidget* list_;
    QPushButton* newList_;
    QWidget* browser_;
    SignBrowser* signBrowser_ = nullptr;
    BrowserSearchField* searchField_ = nullptr;
    QWidget* entryBar_;
    QWidget* entry_;
    QToolBar* entryToolbar_;
    SignEntryPane* pane_;
    PageStack* detail_;
    QPointer<QInputDialog> prompt_;
    std::vector<SidebarModel::Section> shownSections_;
    std::vector<MacSidebarItem> rowItems_;
    std::optional<bool> threeColumns_;
    bool rebuilding_ = false;
};

}  // namespace korvala::ui
