/*
 * Keeps a stacked widget of pages in step with the page path of the router's Mac navigator, under
 * a toolbar that is refilled for whichever page is on top. setRoot lays the bottom page for a
 * sidebar item, and followPath, run by setRoot and on pagePathChanged, builds or deletes the pages
 * above it. Navigation goes through the router: goBack only shortens the path, and the pages
 * follow from that. pushed_, routes_ and carriesAbout_ run in parallel, one entry per pushed page,
 * and must grow and shrink together.
 */
#include "korvala/ui/shell/PageStack.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

PageStack::PageStack(Router& router, ScreenFactory& screens, QWidget* parent)
    : QWidget(parent), router_(router), screens_(screens) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tabReachesToolbarButtons(*toolbar_);
    layout->addWidget(toolbar_);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    // A desktop page stack has no system back button, so the stack offers its own.
    back_ = new QAction(localised("Back"), this);
    back_->setObjectName(QStringLiteral("pageBack"));
    back_->setToolTip(localised("Back"));
    connect(back_, &QAction::triggered, this, &PageStack::goBack);
    // One kept action carries the title, so the toolbar's rebuilds lend it the same label.
    titleAction_ = new QWidgetAction(this);
    titleLabel_ = new QLabel;
    // The action takes ownership of the label, which is why titleLabel_ is made without a parent.
    titleAction_->setDefaultWidget(titleLabel_);
    titleLabel_->setObjectName(QStringLiteral("pageTitle"));
    QFont titleFont = titleLabel_->font();
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    titleLabel_->setContentsMargins(8, 0, 8, 0);
    // The label is blank at the root, where refreshToolbar leaves the title action out.
    connect(this, &PageStack::titleChanged, this,
            [this] { titleLabel_->setText(pushed_.empty() ? QString() : title()); });
    home_ = makeHomeAction(router_, this);
    about_ = makeAboutAction(router_, this);
    followsPalette(*this, [this] { tintIcons(); });
    connect(&router_.mac(), &MacNavigator::pagePathChanged, this, &PageStack::followPath);
}

PageStack::~PageStack() = default;

void PageStack::tintIcons() {
    back_->setIcon(symbolIcon("chevron.backward", palette().color(QPalette::ButtonText)));
    home_->setIcon(symbolIcon("house", palette().color(QPalette::ButtonText)));
    about_->setIcon(symbolIcon("info.circle", palette().color(QPalette::ButtonText)));
}

// Fills the slot when the factory returns null, so the stack still has a widget to show. It is not
// a Page, so topPage gives null while it is on top.
QWidget* PageStack::placeholder() {
    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("unbuiltPage"));
    return empty;
}

// Pushed pages go even when the path has not changed: with routes_ cleared, followPath finds no
// shared prefix and builds the whole current path anew over the new root.
void PageStack::setRoot(const MacSidebarItem& item) {
    item_ = item;
    for (auto* page : pushed_)
        delete page;
    pushed_.clear();
    routes_.clear();
    carriesAbout_.clear();
    // Deleting a page widget also takes it out of stack_, so no removeWidget call is needed.
    delete rootSlot_;
    root_ = screens_.rootPage(item, stack_);
    // root_ is null for an item without a root page, while rootSlot_ is the widget on the stack in
    // either case.
    rootSlot_ = root_ ? static_cast<QWidget*>(root_) : placeholder();
    stack_->addWidget(rootSlot_);
    if (root_) {
        connect(root_, &Page::titleChanged, this, &PageStack::titleChanged);
        connect(root_, &Page::toolbarItemsChanged, this, &PageStack::refreshToolbar);
    }
    followPath();
}

void PageStack::followPath() {
    const auto& path = router_.mac().pagePath();
    // The pages of the routes both paths share stay as they are, with what the learner did on
    // them; the rest go, and the new routes get screens of their own.
    std::size_t kept = 0;
    // With routes topics, topic, sign and a new path of topics, search, kept stops at 1: the sign
    // and topic pages are deleted, topics stays and search is built.
    while (kept < routes_.size() && kept < path.size() && routes_[kept] == path[kept])
        ++kept;
    while (pushed_.size() > kept) {
        delete pushed_.back();
        pushed_.pop_back();
        routes_.pop_back();
        carriesAbout_.pop_back();
    }
    for (std::size_t i = kept; i < path.size(); ++i) {
        const auto target = destination(path[i]);
        Page* page = screens_.page(target, stack_);
        QWidget* shown = page ? static_cast<QWidget*>(page) : placeholder();
        if (page) {
            connect(page, &Page::titleChanged, this, &PageStack::titleChanged);
            connect(page, &Page::toolbarItemsChanged, this, &PageStack::refreshToolbar);
        }
        // A placeholder is recorded like a real page, so the three vectors keep matching the path
        // index by index.
        stack_->addWidget(shown);
        pushed_.push_back(shown);
        routes_.push_back(path[i]);
        carriesAbout_.push_back(target.carriesAbout);
    }
    // Set after the deletions and additions, because removing a page can make the stacked widget
    // choose a current one by itself.
    stack_->setCurrentWidget(pushed_.empty() ? rootSlot_ : pushed_.back());
    refreshToolbar();
    // Sent last, so that a listener calling title() reads the new top page.
    emit titleChanged();
}

Page* PageStack::topPage() const {
    if (pushed_.empty())
        return root_;
    // The cast gives null for a placeholder, and callers must allow for that.
    return qobject_cast<Page*>(pushed_.back());
}

// Falls back to the sidebar item's title when the top page is a placeholder or has no title of its
// own.
QString PageStack::title() const {
    if (auto* page = topPage(); page && !page->title().isEmpty())
        return page->title();
    return item_.title();
}

void PageStack::goBack() {
    // Works on a copy; the page itself is deleted in followPath once the navigator reports the
    // shorter path.
    auto path = router_.mac().pagePath();
    if (path.empty())
        return;
    path.pop_back();
    router_.mac().setPagePath(std::move(path));
}

// At the root, or with a modifier held, Escape goes on to QWidget as other keys do.
void PageStack::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the stack only when the page did not want it for itself.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !pushed_.empty()) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Clearing only takes the kept actions off the bar. They belong to this widget, so the same
// objects can be added again in a fixed order.
void PageStack::refreshToolbar() {
    toolbar_->clear();
    if (!pushed_.empty()) {
        toolbar_->addAction(back_);
        toolbar_->addAction(titleAction_);
    }
    // Added for every page; the connections made in makeHomeAction decide whether it is visible.
    toolbar_->addAction(home_);
    if (auto* page = topPage())
        toolbar_->addActions(page->toolbarItems());
    // The expanding spacer takes up the free width and pushes About to the far end.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    // The root page always offers "About"; a pushed page when its destination carries it.
    if (pushed_.empty() || carriesAbout_.back())
        toolbar_->addAction(about_);
}

}  // namespace korvala::ui
