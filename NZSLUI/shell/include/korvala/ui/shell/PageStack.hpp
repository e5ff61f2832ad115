#pragma once
// The detail column of the main window's two-column layout: a stack of pages whose root is the
// selected place's own page and whose other pages follow the navigator's page path, one screen
// per route. Its toolbar holds "Back" (while a page is pushed), the top page's title, "Home"
// (from the second pushed page on), the top page's own items and "About" (on the root page and
// on the destinations that carry it). Escape, like Back, leaves a pushed page. Main thread only.
#include <QPointer>
#include <QWidget>
#include <vector>

#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/shell/ScreenFactory.hpp"

class QAction;
class QLabel;
class QWidgetAction;
class QStackedWidget;
class QToolBar;

namespace korvala::ui {

class PageStack : public QWidget {
    Q_OBJECT
  public:
    /// The router and the factory must outlive the stack.
    PageStack(Router& router, ScreenFactory& screens, QWidget* parent = nullptr);
    ~PageStack() override;

    /// Shows `item`'s root page (made afresh) with the pages of the current path over it.
    void setRoot(const MacSidebarItem& item);

    /// The root page; null while the place has no page in this build.
    Page* rootPage() const noexcept { return root_; }
    /// The widget shown for each route on the path, bottom first (a placeholder for a screen
    /// that is not part of this build).
    const std::vector<QWidget*>& pushed() const noexcept { return pushed_; }
    /// The page on top; null when that place is empty.
    Page* topPage() const;
    /// The top page's title, or the root place's title while it gives none.
    QString title() const;

    QStackedWidget* stack() const noexcept { return stack_; }
    QToolBar* toolbar() const noexcept { return toolbar_; }
    /// Leaves the top page for the one below it; hidden on the root page.
    QAction* backAction() const noexcept { return back_; }
    QLabel* titleLabel() const noexcept { return titleLabel_; }
    QAction* homeAction() const noexcept { return home_; }
    QAction* aboutAction() const noexcept { return about_; }

  signals:
    void titleChanged();

  protected:
    /// Escape on a pushed page leaves it.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void tintIcons();
    void followPath();
    void refreshToolbar();
    void goBack();
    QWidget* placeholder();

    Router& router_;
    ScreenFactory& screens_;
    MacSidebarItem item_ = MacSidebarItem::today();
    QStackedWidget* stack_;
    QToolBar* toolbar_;
    QAction* back_;
    QWidgetAction* titleAction_;
    QLabel* titleLabel_;
    QAction* home_;
    QAction* about_;
    QWidget* rootSlot_ = nullptr;
    Page* root_ = nullptr;
    std::vector<AppRoute> routes_;
    std::vector<QWidget*> pushed_;
    std::vector<bool> carriesAbout_;
};

}  // namespace korvala::ui
