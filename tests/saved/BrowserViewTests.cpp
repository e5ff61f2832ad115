#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "SavedFixture.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/saved/BrowserRowView.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"

namespace korvala::ui {
namespace {

using Ids = std::vector<std::int64_t>;

class BrowserViewTest : public testing::SavedFixture {
  protected:
    Router router{false};
    MacNavigator& navigator = router.mac();
    std::vector<std::int64_t> opened;

    RowContext rows() {
        RowContext context;
        context.userData = store.get();
        context.queryContainer = store.get();
        context.mainThread = &mainThread;
        context.openSignWindow = [this](std::int64_t id) { opened.push_back(id); };
        return context;
    }
    static void shoot(QWidget& widget, const std::string& name) {
        widget.resize(320, 420);
        widget.show();
        QApplication::processEvents();
        EXPECT_FALSE(korvala::testing::saveScreen(widget, name).isEmpty()) << name;
    }
    void start(std::int64_t sign) {
        SignHistory h;
        h.start(sign);
        navigator.setHistory(h);
    }
};

TEST(BrowserRowView, TheSecondLineIsTheMinorGlossElseAMaoriGlossThatSaysMore) {
    struct Case {
        const char* gloss;
        std::optional<std::string> minor, maori, shown;
        bool italic;
    };
    const Case cases[] = {
        {"hello", "hi; greetings", "kia ora", "hi; greetings", false},
        {"tea", std::nullopt, "tī", "tī", true},
        {"maori", std::nullopt, " Māori ", std::nullopt, false},  // case, spaces, macrons
        {"Hello", std::nullopt, "hello", std::nullopt, false},
        {"house", std::nullopt, std::nullopt, std::nullopt, false},
    };
    ManualExecutor mainThread;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gloss);
        data::SignSummary sign;
        sign.id = 1;
        sign.gloss = c.gloss;
        sign.minorGloss = c.minor;
        sign.maoriGloss = c.maori;
        RowContext context;
        context.mainThread = &mainThread;
        BrowserRowView row(sign, context);
        EXPECT_EQ(row.glossLabel()->text(), c.gloss);
        ASSERT_EQ(row.secondLabel() != nullptr, c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(row.secondLabel()->text().toStdString(), *c.shown);
            EXPECT_EQ(row.secondLabel()->font().italic(), c.italic);
            EXPECT_FALSE(row.secondLabel()->wordWrap());  // one line
        }
    }
}

TEST_F(BrowserViewTest, TheListColumnSelectsTheChosenCopyAndMovesOnlyUnfiltered) {
    auto kai = store->createList("Kai");
    for (std::int64_t sign : {1, 2, 7})
        store->add(sign, kai);
    store->readDatabase([&](platform::sql::Database& db) {  // tea again, from a copy
        db.execute("INSERT INTO SignListEntry (signID, \"order\", list) VALUES (2, 3, ?)",
                   {static_cast<long long>(kai.id.row)});
    });
    store->add(999, kai);
    SignListScreenModel model({kai.uuid, store.get(), &dictionary, &mainThread, &worker, {}});
    settle();
    SavedBrowserColumn column(model, rows(), navigator);
    settle();
    EXPECT_EQ(column.filterField()->placeholderText(), "Filter this list");
    ASSERT_EQ(column.list()->model()->rowCount(), 5);
    column.list()->setCurrentIndex(column.list()->model()->index(3, 0));  // the second tea
    EXPECT_EQ(navigator.history().current, 2);
    EXPECT_EQ(column.list()->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(column.list()->currentIndex().row(), 3);
    shoot(column, "browser-list-column");

    std::unique_ptr<QMenu> menu(column.list()->makeContextMenu(3));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().back()->text(), "Remove from List");
    menu->actions().back()->trigger();
    settle();
    EXPECT_EQ(model.ids(), (Ids{1, 2, 7, 999}));

    auto* rowsModel = column.list()->model();
    EXPECT_EQ(column.list()->dragDropMode(), QAbstractItemView::InternalMove);
    ASSERT_EQ(rowsModel->rowCount(), 4);
    EXPECT_TRUE(rowsModel->flags(rowsModel->index(3, 0)) & Qt::ItemIsDragEnabled);  // moves
    std::unique_ptr<QMimeData> moved(rowsModel->mimeData({rowsModel->index(3, 0)}));
    EXPECT_TRUE(moved && !qobject_cast<SignMimeData*>(moved.get()));  // no sign to hand out
    column.filterField()->setText("TEA");
    EXPECT_EQ(column.list()->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_FALSE(column.list()->acceptDrops());
    EXPECT_EQ(rowsModel->rowCount(), 1);  // tea; the missing sign is hidden
    std::unique_ptr<QMimeData> dragged(rowsModel->mimeData({rowsModel->index(0, 0)}));
    auto* sign = qobject_cast<SignMimeData*>(dragged.get());
    ASSERT_TRUE(sign);  // a filtered list still hands its signs out
    EXPECT_EQ(sign->sign().signID, 2);

    emit column.list()->doubleClicked(column.list()->model()->index(0, 0));
    EXPECT_EQ(opened, (Ids{2}));
    EXPECT_EQ(navigator.history().current, 2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(column.list(), &enter);  // the same primary action
    EXPECT_EQ(opened, (Ids{2, 2}));
    EXPECT_EQ(navigator.history().current, 2);

    store->deleteList(kai);
    settle();
    EXPECT_EQ(column.emptyState()->kind(), SavedSignsKind::listGone);
}

TEST_F(BrowserViewTest, TransportKeysActOnlyWhileASignIsCurrent) {
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn history(recent, rows(), navigator);
    PlaybackTransport transport;
    history.list()->setTransport(&transport);
    int steps = 0;
    QObject::connect(&transport, &PlaybackTransport::stepChanged, [&] { ++steps; });
    auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(history.list(), &event);
        return event.isAccepted();
    };
    ASSERT_TRUE(transport.isPlaying());  // videos start playing
    press(Qt::Key_Space);
    EXPECT_TRUE(transport.isPlaying());  // no sign is current: the list has the key
    start(2);
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_FALSE(transport.isPlaying());  // a step pauses first
    EXPECT_TRUE(press(Qt::Key_Left));
    EXPECT_EQ(steps, 2);
}

TEST_F(BrowserViewTest, RecentAndFavouriteColumns) {
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn history(recent, rows(), navigator);
    EXPECT_FALSE(history.clearButton()->isEnabled());
    EXPECT_EQ(history.clearButton()->text(), "Clear History…");
    for (std::int64_t sign : {1, 7, 2, 999})
        store->recordView(sign);
    settle();
    settle();
    EXPECT_TRUE(history.clearButton()->isEnabled());
    auto* viewed = history.list()->model();
    ASSERT_EQ(viewed->rowCount(), 4);  // 999 first, unknown to the dictionary
    EXPECT_FALSE(viewed->flags(viewed->index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(std::unique_ptr<QMimeData>(viewed->mimeData({viewed->index(0, 0)})));
    EXPECT_TRUE(viewed->flags(viewed->index(1, 0)) & Qt::ItemIsDragEnabled);
    store->removeFromHistory(999);
    settle();
    start(7);
    EXPECT_EQ(history.list()->currentIndex().row(), 1);
    auto rowAt = [&](int r) {
        return qobject_cast<BrowserRowView*>(history.list()->indexWidget(viewed->index(r, 0)));
    };
    ASSERT_TRUE(rowAt(0) && rowAt(1));
    EXPECT_EQ(rowAt(1)->glossLabel()->foregroundRole(), QPalette::HighlightedText);
    EXPECT_EQ(rowAt(0)->glossLabel()->foregroundRole(), QPalette::WindowText);
    start(2);  // the highlight moves, and its text colour with it
    EXPECT_EQ(rowAt(0)->glossLabel()->foregroundRole(), QPalette::HighlightedText);
    EXPECT_EQ(rowAt(1)->glossLabel()->foregroundRole(), QPalette::WindowText);
    start(7);
    shoot(history, "browser-recent-column");
    auto* box = history.confirmClear();
    for (auto* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    settle();
    EXPECT_TRUE(recent.isEmpty());
    EXPECT_EQ(history.emptyState()->kind(), SavedSignsKind::recent);

    auto monitor = std::make_shared<userdata::SyncMonitor>(
        "c", std::make_shared<userdata::LocalSyncBackend>());
    monitor->refreshAccountStatus();
    SyncStatusModel sync(monitor, mainThread);
    settle();
    store->toggleFavourite(1);
    store->toggleFavourite(2);
    SavedScreenModel saved(
        {store.get(), store.get(), &sync, &router, &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn favourites(saved, rows(), navigator);
    settle();
    EXPECT_EQ(favourites.filterField()->placeholderText(), "Filter favourites");
    EXPECT_FALSE(favourites.header()->isHidden());  // no sync folder: the note heads the list
    shoot(favourites, "browser-favourites-column");
    std::unique_ptr<QMenu> menu(favourites.list()->makeContextMenu(0));
    EXPECT_EQ(menu->actions().back()->text(), "Remove from Favourites");
}

}  // namespace
}  // namespace korvala::ui
