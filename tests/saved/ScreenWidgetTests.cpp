#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <sstream>

#include "Palettes.hpp"
#include "SavedFixture.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/saved/SavedRowDelegate.hpp"
#include "korvala/ui/saved/SavedScreens.hpp"

namespace korvala::ui {
namespace {

using Ids = std::vector<std::int64_t>;

class ScriptedBackend final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus answer = userdata::AccountStatus::available;
    userdata::AccountStatus accountStatus() override { return answer; }
    void send(const userdata::SyncEvent& event) { post(event); }
};

class ScreenWidgetTest : public testing::SavedFixture {
  protected:
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::ostringstream console;
    std::shared_ptr<userdata::SyncMonitor> monitor =
        std::make_shared<userdata::SyncMonitor>("c", backend, &console);
    SyncStatusModel sync{monitor, mainThread};
    Router router{false};

    RowContext rows() {
        RowContext context;
        context.userData = store.get();
        context.queryContainer = store.get();
        context.mainThread = &mainThread;
        return context;
    }
    void setStatus(userdata::AccountStatus answer) {
        backend->answer = answer;
        monitor->refreshAccountStatus();
        settle();
    }
    void setQuotaExceeded() {
        setStatus(userdata::AccountStatus::available);
        monitor->startObservingSyncEvents();
        userdata::SyncEvent event;
        event.type = userdata::SyncEvent::exportType;
        event.endDate = userdata::Instant{};
        event.error = userdata::SyncError("quota", "Storage full", 25);
        backend->send(event);
        settle();
    }
    void syncSucceeded() {
        userdata::SyncEvent event;
        event.type = userdata::SyncEvent::importType;
        event.endDate = userdata::Instant{};
        backend->send(event);
        settle();
    }
    static void shoot(QWidget& widget, const std::string& name) {
        widget.resize(420, 480);
        widget.show();
        QApplication::processEvents();
        EXPECT_FALSE(korvala::testing::saveScreen(widget, name).isEmpty()) << name;
    }
    static std::vector<SavedRow::Kind> kinds(SavedSignList& list) {
        std::vector<SavedRow::Kind> out;
        for (const auto& row : list.rowsModel().rows())
            out.push_back(row.kind);
        return out;
    }
    SavedScreenModel::Parts savedParts() {
        return {store.get(), store.get(), &sync, &router, &dictionary, &mainThread, &worker, {}};
    }
};

TEST_F(ScreenWidgetTest, SavedShowsItsEmptyStateByTheSyncStatus) {
    SavedScreenModel model(savedParts());
    SavedScreen screen(model, rows(), router);
    EXPECT_EQ(screen.title(), "Saved");
    ASSERT_EQ(screen.toolbarItems().size(), 1);
    EXPECT_EQ(screen.newListAction()->text(), "New list");
    EXPECT_TRUE(screen.newListAction()->isEnabled());
    EXPECT_TRUE(screen.emptyState()->view()->isBusy());  // sync still starting
    shoot(screen, "saved-empty-starting");

    setStatus(userdata::AccountStatus::noAccount);
    EXPECT_EQ(screen.emptyState()->view()->titleLabel()->text(), "Nothing saved yet");
    EXPECT_TRUE(screen.emptyState()->note()->isVisible());
    EXPECT_EQ(screen.emptyState()->note()->textLabel()->text(),
              "Choose a sync folder in Settings to keep these on your other computers.");
    shoot(screen, "saved-empty-no-sync-folder");

    setStatus(userdata::AccountStatus::available);  // a folder was chosen
    EXPECT_FALSE(screen.emptyState()->note()->isVisible());
    shoot(screen, "saved-empty");
}

TEST_F(ScreenWidgetTest, SavedListsSectionsRemovesByKeyAndSaysWhenADeleteFailed) {
    store->toggleFavourite(1);
    store->toggleFavourite(999);
    store->toggleFavourite(2);
    const auto kai = store->createList("Kai");
    store->add(2, kai);
    store->add(3, kai);
    store->createList("Whānau");
    setStatus(userdata::AccountStatus::noAccount);
    SavedScreenModel model(savedParts());
    SavedScreen screen(model, rows(), router);
    settle();
    using K = SavedRow::Kind;
    EXPECT_EQ(kinds(*screen.list()), (std::vector<K>{K::note, K::section, K::sign, K::sign, K::sign,
                                                     K::section, K::list, K::list}));
    shoot(screen, "saved-full-no-sync-folder");
    setQuotaExceeded();
    EXPECT_EQ(screen.list()->rowsModel().rows()[0].text,
              "Your sync folder is full, so new saves stay on this computer.");
    shoot(screen, "saved-full-sync-folder-full");
    syncSucceeded();
    EXPECT_EQ(kinds(*screen.list()).front(), K::section);
    shoot(screen, "saved-full");

    // A screen reader's Press on a row opens it as the view's activation does: a sign, a
    // list; a missing sign opens nothing.
    {
        std::vector<std::int64_t> signs;
        std::vector<std::string> lists;
        QObject::connect(screen.list(), &SavedSignList::signActivated,
                         [&](std::int64_t id) { signs.push_back(id); });
        QObject::connect(screen.list(), &SavedSignList::listActivated,
                         [&](const userdata::SignList& list) { lists.push_back(list.name); });
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(screen.list());
        ASSERT_TRUE(view);
        const auto& shown = screen.list()->rowsModel().rows();
        for (std::size_t r = 0; r < shown.size(); ++r) {
            QAccessibleInterface* row = view->child(static_cast<int>(r));
            ASSERT_TRUE(row && row->actionInterface()) << r;
            const QStringList actions = row->actionInterface()->actionNames();
            if (shown[r].kind == K::section || shown[r].kind == K::note)
                continue;
            ASSERT_FALSE(actions.isEmpty()) << r;
            EXPECT_EQ(actions.front(), QAccessibleActionInterface::pressAction()) << r;
            row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QApplication::processEvents();
        }
        EXPECT_EQ(signs, (Ids{2, 1}));
        EXPECT_EQ(lists, (std::vector<std::string>{"Whānau", "Kai"}));
    }

    // The missing sign is the second favourite (newest first); select it and press Delete.
    screen.list()->setCurrentIndex(screen.list()->rowsModel().index(2));
    EXPECT_FALSE(std::unique_ptr<QMenu>(screen.list()->makeContextMenu(2)));  // no menu
    auto pressDelete = [&] {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(screen.list(), &del);
        settle();
    };
    pressDelete();
    EXPECT_EQ(model.favouriteIds(), (Ids{2, 1}));

    // Delete on a list row deletes that list ("Whānau", the newest, stands first).
    int whanau = -1;
    for (std::size_t r = 0; r < screen.list()->rowsModel().rows().size(); ++r)
        if (screen.list()->rowsModel().rows()[r].text == "Whānau")
            whanau = static_cast<int>(r);
    ASSERT_GE(whanau, 0);
    screen.list()->setCurrentIndex(screen.list()->rowsModel().index(whanau));
    pressDelete();
    ASSERT_EQ(model.lists().size(), 1u);
    EXPECT_EQ(model.lists()[0].name, "Kai");

    failWrites("SignList", "DELETE");
    const int listRow = static_cast<int>(screen.list()->rowsModel().rows().size()) - 1;
    std::unique_ptr<QMenu> menu(screen.list()->makeContextMenu(listRow));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Delete List");
    menu->actions()[0]->trigger();
    settle();
    ASSERT_TRUE(screen.failureMessage());
    EXPECT_EQ(screen.failureMessage()->text(), "The list could not be deleted.");
    EXPECT_EQ(model.lists().size(), 1u);
}

TEST_F(ScreenWidgetTest, TheNewListPromptCreatesATrimmedList) {
    SavedScreenModel model(savedParts());
    SavedScreen screen(model, rows(), router);
    router.setWantsNewList(true);
    shoot(screen, "saved-new-list");  // showing the screen takes the request
    EXPECT_FALSE(router.wantsNewList());
    auto* prompt = screen.findChild<QInputDialog*>();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->okButtonText(), "Create");
    prompt->setTextValue("  Kai \n");
    prompt->accept();
    settle();
    ASSERT_EQ(model.lists().size(), 1u);
    EXPECT_EQ(model.lists()[0].name, "Kai");
}

TEST_F(ScreenWidgetTest, ToolbarIconsAreDrawnAgainForADarkPalette) {
    SavedScreenModel saved(savedParts());
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    SavedScreen favourites(saved, rows(), router);
    RecentScreen history(recent, rows(), router);
    SavedBrowserColumn column(recent, rows(), router.mac());
    struct Case {
        const char* name;
        QWidget* owner;
        std::function<QIcon()> icon;
    };
    const Case cases[] = {
        {"new list", &favourites, [&] { return favourites.newListAction()->icon(); }},
        {"clear recent", &history, [&] { return history.clearAction()->icon(); }},
        {"clear history", &column, [&] { return column.clearButton()->icon(); }},
    };
    for (const Case& c : cases) {
        EXPECT_LT(korvala::testing::inkLightness(c.icon()).first, 140) << c.name;
        c.owner->setPalette(korvala::testing::darkPalette());
        EXPECT_GT(korvala::testing::inkLightness(c.icon()).second, 180) << c.name;
    }
}

TEST_F(ScreenWidgetTest, RecentClearsOnlyAfterItsConfirmation) {
    RecentScreenModel model({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    RecentScreen screen(model, rows(), router);
    EXPECT_EQ(screen.title(), "Recent");
    EXPECT_TRUE(screen.toolbarItems().isEmpty());
    EXPECT_EQ(screen.emptyState()->view()->titleLabel()->text(), "Nothing looked up yet");
    shoot(screen, "recent-empty");

    for (std::int64_t sign : {1, 2, 999, 3})
        store->recordView(sign);
    settle();
    settle();
    ASSERT_EQ(screen.toolbarItems().size(), 1);
    EXPECT_EQ(screen.clearAction()->text(), "Clear");
    EXPECT_EQ(screen.list()->rowsModel().rowCount(), 4);
    shoot(screen, "recent");

    // The missing sign has no menu; the Delete key removes it, and the menu of a sign row
    // ends with the removal.
    EXPECT_FALSE(std::unique_ptr<QMenu>(screen.list()->makeContextMenu(1)));
    screen.list()->setCurrentIndex(screen.list()->rowsModel().index(1));
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(screen.list(), &del);
    settle();
    EXPECT_EQ(model.ids(), (Ids{3, 2, 1}));
    std::unique_ptr<QMenu> menu(screen.list()->makeContextMenu(0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().back()->text(), "Remove from Recent");
    menu->actions().back()->trigger();
    settle();
    EXPECT_EQ(model.ids(), (Ids{2, 1}));

    auto* box = screen.confirmClear();
    EXPECT_EQ(box->text(), "Clear your history?");
    EXPECT_EQ(box->informativeText(), "The signs themselves are not affected.");
    shoot(*box, "recent-clear-confirmation");
    box->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_FALSE(model.isEmpty());
    box = screen.confirmClear();
    QPushButton* clear = nullptr;
    for (auto* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            clear = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->text(), "Clear history");
    clear->click();
    settle();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_TRUE(screen.toolbarItems().isEmpty());
}

TEST_F(ScreenWidgetTest, SignRowsWaitForTheirLookupAndAFailedOneIsSaid) {
    RecentScreenModel model(historyBeforeTheDictionary({1, 999}));  // no dictionary yet
    RecentScreen screen(model, rows(), router);
    settle();
    auto& rowsModel = screen.list()->rowsModel();
    auto looks = [&] {
        std::vector<RowLook> out;
        for (int r = 0; r < rowsModel.rowCount(); ++r)
            out.push_back(static_cast<RowLook>(rowsModel.index(r).data(RowLookRole).toInt()));
        return out;
    };
    using L = RowLook;
    EXPECT_EQ(looks(), (std::vector<L>{L::signPending, L::signPending}));
    EXPECT_EQ(rowsModel.index(0).data(Qt::AccessibleTextRole).toString(), pendingRowText());
    shoot(screen, "recent-pending");
    dictionary.set(testing::sharedDictionary());
    settle();
    EXPECT_EQ(looks(), (std::vector<L>{L::missing, L::sign}));
    EXPECT_EQ(rowsModel.index(1).data(Qt::AccessibleTextRole).toString(), "hello, hi; greetings");

    lookupsFail = true;
    store->recordView(2);
    settle();
    settle();
    EXPECT_EQ(looks(), (std::vector<L>{L::note, L::signPending, L::missing, L::sign}));
    EXPECT_EQ(rowsModel.rows()[0].text, "The signs could not be read.");
    shoot(screen, "recent-unreadable");

    // A resolved row drags out as its sign; the screen's rows do not reorder.
    EXPECT_EQ(screen.list()->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_FALSE(rowsModel.flags(rowsModel.index(2)) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> dragged(rowsModel.mimeData({rowsModel.index(3)}));
    auto* sign = qobject_cast<SignMimeData*>(dragged.get());
    ASSERT_TRUE(sign);
    EXPECT_EQ(sign->sign().signID, 1);
}

TEST_F(ScreenWidgetTest, AListReordersByDragAndShowsItsEmptyStates) {
    auto list = store->createList("Kai");
    SignListScreenModel model({list.uuid, store.get(), &dictionary, &mainThread, &worker, {}});
    SignListScreen screen(model, rows(), router);
    EXPECT_EQ(screen.title(), "Kai");
    EXPECT_EQ(screen.emptyState()->kind(), SavedSignsKind::emptyList);
    shoot(screen, "list-empty");

    for (std::int64_t sign : {1, 2, 7, 999})
        store->add(sign, list);
    settle();
    settle();
    shoot(screen, "list");
    EXPECT_TRUE(screen.list()->dragEnabled());
    // Signs alone, the missing one too, have the one height.
    EXPECT_TRUE(screen.list()->uniformItemSizes());
    auto& shown = screen.list()->rowsModel();
    ASSERT_EQ(shown.index(3).data(RowLookRole).toInt(), static_cast<int>(RowLook::missing));
    EXPECT_EQ(screen.list()->visualRect(shown.index(3)).height(),
              screen.list()->visualRect(shown.index(0)).height());
    // What the view's internal move hands the model: the last row dropped at the top.
    screen.list()->rowsModel().moveRows({}, 3, 1, {}, 0);
    settle();
    EXPECT_EQ(model.ids(), (Ids{999, 1, 2, 7}));
    // Two entries apart dropped below the last: both move, in their order.
    auto& rowsModel = screen.list()->rowsModel();
    screen.list()->selectionModel()->select(rowsModel.index(0), QItemSelectionModel::Select);
    screen.list()->selectionModel()->select(rowsModel.index(2), QItemSelectionModel::Select);
    EXPECT_TRUE(screen.list()->dropSelection(rowsModel.index(3), true));
    settle();
    EXPECT_EQ(model.ids(), (Ids{1, 7, 999, 2}));

    store->deleteList(list);
    settle();
    EXPECT_EQ(screen.emptyState()->kind(), SavedSignsKind::listGone);
    EXPECT_EQ(screen.title(), "");
    shoot(screen, "list-gone");

    SignListScreenModel without({list.uuid, nullptr, &dictionary, &mainThread, &worker, {}});
    SignListScreen unavailable(without, rows(), router);
    EXPECT_EQ(unavailable.emptyState()->kind(), SavedSignsKind::unavailable);
    shoot(unavailable, "list-unavailable");
}

// On the saved screens too, Delete leaves the keyboard on the neighbouring row once the rows come
// back from the store: the next one, or the one before when the last went.
TEST_F(ScreenWidgetTest, DeleteLeavesTheKeyboardOnTheNeighbouringRow) {
    enum class Screen { recent, saved, list };
    struct Case {
        const char* name;
        Screen screen;
        std::string deleted;  // a sign id, or a list's name
        std::string neighbour;
    };
    const std::vector<Case> cases{
        {"recent, a middle row", Screen::recent, "2", "1"},
        {"recent, the last row", Screen::recent, "1", "2"},
        {"saved, the first favourite", Screen::saved, "7", "2"},
        {"saved, the last favourite: the list after it", Screen::saved, "1", "Kai"},
        {"saved, the last list", Screen::saved, "Kai", "1"},
        {"a list, its first entry", Screen::list, "1", "2"},
        {"a list, its last entry", Screen::list, "7", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store =
            userdata::UserDataStore::inMemory([n = now] { return *n += std::chrono::seconds(1); });
        std::unique_ptr<RecentScreenModel> recent;
        std::unique_ptr<SavedScreenModel> saved;
        std::unique_ptr<SignListScreenModel> entries;
        std::unique_ptr<SavedSignsPage> screen;
        switch (c.screen) {
            case Screen::recent:
                for (std::int64_t sign : {1, 2, 7})
                    store->recordView(sign);
                recent = std::make_unique<RecentScreenModel>(RecentScreenModel::Parts{
                    store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
                screen = std::make_unique<RecentScreen>(*recent, rows(), router);
                break;
            case Screen::saved:
                for (std::int64_t sign : {1, 2, 7})
                    store->toggleFavourite(sign);
                store->createList("Kai");
                saved = std::make_unique<SavedScreenModel>(savedParts());
                screen = std::make_unique<SavedScreen>(*saved, rows(), router);
                break;
            case Screen::list: {
                auto kai = store->createList("Kai");
                for (std::int64_t sign : {1, 2, 7})
                    store->add(sign, kai);
                entries = std::make_unique<SignListScreenModel>(SignListScreenModel::Parts{
                    kai.uuid, store.get(), &dictionary, &mainThread, &worker, {}});
                screen = std::make_unique<SignListScreen>(*entries, rows(), router);
                break;
            }
        }
        settle();
        settle();
        screen->resize(420, 480);
        screen->show();
        QApplication::processEvents();
        SavedSignList* list = screen->list();
        auto nameOf = [&](int r) {
            const auto& row = list->rowsModel().rows()[static_cast<std::size_t>(r)];
            return row.kind == SavedRow::Kind::list ? row.text.toStdString()
                                                    : std::to_string(row.signID);
        };
        int deleted = -1;
        for (int r = 0; r < list->rowsModel().rowCount(); ++r)
            if (nameOf(r) == c.deleted)
                deleted = r;
        ASSERT_GE(deleted, 0);
        list->setFocus();
        list->setCurrentIndex(list->rowsModel().index(deleted));
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(list, &del);
        settle();
        settle();
        for (int r = 0; r < list->rowsModel().rowCount(); ++r)
            ASSERT_NE(nameOf(r), c.deleted) << "not removed";
        ASSERT_TRUE(list->currentIndex().isValid()) << "no row holds the keyboard";
        EXPECT_EQ(nameOf(list->currentIndex().row()), c.neighbour);
        EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
        EXPECT_EQ(screen->focusWidget(), list);
    }
}

}  // namespace
}  // namespace korvala::ui
