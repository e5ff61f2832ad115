/*
 * Drives the widgets of the saved columns with synthetic clicks, keys and accessibility actions,
 * and checks what reaches the store, the pane and the window opener. A typical test fills the
 * store, builds a screen model over it, then a SavedBrowserColumn over that model, the row context
 * and the navigator. Stored changes come through to the rows in settle(); a shown widget also
 * needs processEvents() before its geometry is used. The navigator's history stands for the pane:
 * the list writes to it when a row is chosen, and moves its highlight when the history changes
 * from elsewhere.
 */
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QThreadPool>

#include "SavedFixture.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/saved/SavedRowDelegate.hpp"

namespace korvala::ui {
namespace {

using Ids = std::vector<std::int64_t>;

// Holds both outlets of a row: the pane's history in navigator, and the windows asked for in
// opened. A test can thus tell showing a sign from opening it.
class BrowserViewTest : public testing::SavedFixture {
  protected:
    Router router{false};
    // The navigator is reached through the router, so router has to be declared first; the
    // reference would otherwise bind through an object not yet built.
    MacNavigator& navigator = router.mac();
    std::vector<std::int64_t> opened;

    // Reads store at the time of the call, so a test that replaces the store must ask for a new
    // context. The window callback captures this, so it must not be called once the fixture is
    // gone.
    RowContext rows() {
        RowContext context;
        context.userData = store.get();
        context.queryContainer = store.get();
        context.mainThread = &mainThread;
        context.openSignWindow = [this](std::int64_t id) { opened.push_back(id); };
        return context;
    }
    // Leaves the widget shown at 320 by 420 when it returns, so the later steps of a test work on
    // a visible widget of that size.
    static void shoot(QWidget& widget, const std::string& name) {
        widget.resize(320, 420);
        widget.show();
        QApplication::processEvents();
        EXPECT_FALSE(korvala::testing::saveScreen(widget, name).isEmpty()) << name;
    }
    // Sends the press and the release straight to the widget, so the key arrives there whether or
    // not its window is active.
    static void typeKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(widget, &up);
    }
    // The point is in the widget's own coordinates. Callers pass the list's viewport, since
    // visualRect() gives rows in viewport coordinates and an item view gets its mouse events
    // there. The release names the left button but reports none held, as the button is up by then.
    static void click(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        const QPointF global = widget->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(widget, &release);
    }
    // Replaces the whole history with one sign, as if the pane had been led there from outside the
    // list.
    void start(std::int64_t sign) {
        SignHistory h;
        h.start(sign);
        navigator.setHistory(h);
    }
};

TEST_F(BrowserViewTest, RowsAreModelRowsReadAsGlossAndSecondLine) {
    struct Case {
        const char* gloss;
        std::optional<std::string> minor, maori, shown;
        bool italic;
    };
    // The minor gloss takes the second line, upright, even when there is a Māori one; without it
    // the Māori gloss stands there in italics. A Māori gloss that merely repeats the main one is
    // dropped, so " Māori " beside "maori" leaves no second line.
    const Case cases[] = {
        {"hello", "hi; greetings", "kia ora", "hi; greetings", false},
        {"tea", std::nullopt, "tī", "tī", true},
        {"maori", std::nullopt, " Māori ", std::nullopt, false},  // case, spaces, macrons
        {"Hello", std::nullopt, "hello", std::nullopt, false},
        {"house", std::nullopt, std::nullopt, std::nullopt, false},
    };
    BrowserSignList list(rows(), navigator);
    std::vector<BrowserRow> shown;
    std::int64_t id = 0;
    for (const auto& c : cases) {
        data::SignSummary sign;
        sign.id = ++id;
        sign.gloss = c.gloss;
        sign.minorGloss = c.minor;
        sign.maoriGloss = c.maori;
        shown.push_back({BrowserRow::signRowID(sign.id), sign.id, sign});
    }
    // Neither of these rows has a summary, and the last field alone tells them apart. Without it
    // 57 counts as a sign the dictionary lacks; with it 58 is still waiting for its lookup.
    shown.push_back({BrowserRow::signRowID(57), 57, std::nullopt});
    shown.push_back({BrowserRow::signRowID(58), 58, std::nullopt, true});
    list.rows().setRows(shown);
    // The rows were set on the inner model, so refresh() follows before the Qt model is read.
    list.refresh();
    auto* model = list.model();
    ASSERT_EQ(model->rowCount(), 7);
    for (int r = 0; r < 5; ++r) {
        const auto& c = cases[r];
        SCOPED_TRACE(c.gloss);
        const QModelIndex index = model->index(r, 0);
        EXPECT_FALSE(list.indexWidget(index));  // drawn by the delegate
        EXPECT_EQ(index.data(RowLookRole).toInt(), static_cast<int>(RowLook::browser));
        EXPECT_EQ(index.data(RowTextRole).toString(), c.gloss);
        EXPECT_EQ(index.data(RowSecondRole).toString().toStdString(), c.shown.value_or(""));
        EXPECT_EQ(index.data(RowSecondItalicRole).toBool(), c.italic);
        // What is spoken joins both lines, as in "tea, tī", and is the gloss alone when there is
        // no second line, with no comma left hanging.
        const QString spoken =
            c.shown ? QString("%1, %2").arg(c.gloss, QString::fromStdString(*c.shown)) : c.gloss;
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), spoken);
    }
    EXPECT_EQ(model->index(5, 0).data(RowLookRole).toInt(), static_cast<int>(RowLook::missing));
    EXPECT_EQ(model->index(5, 0).data(Qt::AccessibleTextRole).toString(),
              "This sign is no longer in the dictionary, #57");
    EXPECT_EQ(model->index(6, 0).data(RowLookRole).toInt(),
              static_cast<int>(RowLook::browserPending));
    // Without a header or footer every row has the one height.
    EXPECT_TRUE(list.uniformItemSizes());
    // Row 0 has two lines, row 4 has one and row 6 is pending. With uniform sizes the view takes
    // one row's measure for the rest, so these heights must agree, and a row must not grow when
    // its lookup arrives.
    const QStyleOptionViewItem option;
    EXPECT_EQ(list.itemDelegate()->sizeHint(option, model->index(0, 0)).height(),
              list.itemDelegate()->sizeHint(option, model->index(4, 0)).height());
    EXPECT_EQ(list.itemDelegate()->sizeHint(option, model->index(0, 0)).height(),
              list.itemDelegate()->sizeHint(option, model->index(6, 0)).height());
}

TEST_F(BrowserViewTest, TheListColumnSelectsTheChosenCopyAndMovesOnlyUnfiltered) {
    auto kai = store->createList("Kai");
    for (std::int64_t sign : {1, 2, 7})
        store->add(sign, kai);
    store->readDatabase([&](platform::sql::Database& db) {  // tea again, from a copy
        db.execute("INSERT INTO SignListEntry (signID, \"order\", list) VALUES (2, 3, ?)",
                   {static_cast<long long>(kai.id.row)});
    });
    // The list is now 1, 2, 7, 2, 999. The last is unknown to the dictionary, yet it still takes
    // up a position.
    store->add(999, kai);
    SignListScreenModel model({kai.uuid, store.get(), &dictionary, &mainThread, &worker, {}});
    settle();
    SavedBrowserColumn column(model, rows(), navigator);
    settle();
    EXPECT_EQ(column.filterField()->placeholderText(), "Filter this list");
    ASSERT_EQ(column.list()->model()->rowCount(), 5);
    column.list()->setCurrentIndex(column.list()->model()->index(3, 0));  // the second tea
    EXPECT_EQ(navigator.history().current, 2);
    // Selecting by sign would highlight rows 1 and 3 together, as both are sign 2; choosing row 3
    // must leave just that one selected.
    EXPECT_EQ(column.list()->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(column.list()->currentIndex().row(), 3);
    shoot(column, "browser-list-column");

    // The menu belongs to the caller, hence the unique_ptr. Its removal is bound to the entry at
    // row 3, so 1, 2, 7, 2, 999 becomes 1, 2, 7, 999 and the tea at row 1 stays.
    std::unique_ptr<QMenu> menu(column.list()->makeContextMenu(3));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().back()->text(), "Remove from List");
    menu->actions().back()->trigger();
    settle();
    EXPECT_EQ(model.ids(), (Ids{1, 2, 7, 999}));

    auto* rowsModel = column.list()->model();
    EXPECT_EQ(column.list()->dragDropMode(), QAbstractItemView::InternalMove);
    ASSERT_EQ(rowsModel->rowCount(), 4);
    // Row 3 is now 999, moved up from 4 when the second tea went. A missing sign keeps its place
    // in the list's order, so it must be possible to drag it to another.
    EXPECT_TRUE(rowsModel->flags(rowsModel->index(3, 0)) & Qt::ItemIsDragEnabled);  // moves
    std::unique_ptr<QMimeData> moved(rowsModel->mimeData({rowsModel->index(3, 0)}));
    EXPECT_TRUE(moved && !qobject_cast<SignMimeData*>(moved.get()));  // no sign to hand out
    column.filterField()->setText("TEA");
    // Under a filter the shown positions are not the list's: tea is row 0 here but entry 1 there.
    // Reordering is therefore switched off, while dragging a sign out still works.
    EXPECT_EQ(column.list()->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_FALSE(column.list()->acceptDrops());
    EXPECT_EQ(rowsModel->rowCount(), 1);  // tea; the missing sign is hidden
    std::unique_ptr<QMimeData> dragged(rowsModel->mimeData({rowsModel->index(0, 0)}));
    auto* sign = qobject_cast<SignMimeData*>(dragged.get());
    ASSERT_TRUE(sign);  // a filtered list still hands its signs out
    EXPECT_EQ(sign->sign().signID, 2);

    // The style's activation (a double click) opens a window of its own; Return shows the
    // row in the pane and opens no window, the row shown already staying as it is; Ctrl+Return
    // opens the window.
    emit column.list()->activated(column.list()->model()->index(0, 0));
    EXPECT_EQ(opened, (Ids{2}));
    EXPECT_EQ(navigator.history().current, 2);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(column.list(), &press);
    }
    EXPECT_EQ(opened, (Ids{2}));
    EXPECT_EQ(navigator.history().current, 2);
    // The pane already shows sign 2, so choosing it twice more must not stack copies of it in the
    // history.
    EXPECT_FALSE(navigator.history().canGoBack());
    QKeyEvent newWindow(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(column.list(), &newWindow);
    EXPECT_EQ(opened, (Ids{2, 2}));
    EXPECT_EQ(navigator.history().current, 2);

    // The column outlives its list here, and has to report the list as gone rather than as empty.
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
    // The event is read back after delivery, so the result tells whether the key was taken or
    // passed on.
    auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(history.list(), &event);
        return event.isAccepted();
    };
    ASSERT_TRUE(transport.isPlaying());  // videos start playing
    press(Qt::Key_Space);
    EXPECT_TRUE(transport.isPlaying());  // no sign is current: the list has the key
    // With sign 2 current, Space pauses, Space plays, Right pauses and steps, and Left steps
    // again, which makes two steps. The second Space is needed so that Right finds a playing video
    // to pause.
    start(2);
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_FALSE(transport.isPlaying());  // a step pauses first
    EXPECT_TRUE(press(Qt::Key_Left));
    EXPECT_EQ(steps, 2);
}

TEST_F(BrowserViewTest, AClickOnEmptySpaceKeepsTheHighlightOfThePanesSign) {
    // Sign 7 is viewed last and so becomes row 0, which leaves sign 1 on row 1, the bottom one.
    // The clicks below rely on that order.
    for (std::int64_t sign : {1, 7})
        store->recordView(sign);
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn column(recent, rows(), navigator);
    settle();
    // The column is sized, shown and given its events so that visualRect() and indexAt() answer
    // for rows that are laid out.
    column.resize(320, 420);
    column.show();
    QApplication::processEvents();
    start(1);
    auto* list = column.list();
    ASSERT_EQ(list->currentIndex().row(), 1);
    const QRect last = list->visualRect(list->model()->index(1, 0));
    // Forty pixels under the last row should be bare viewport. The check after this makes sure of
    // it, as the click would otherwise land on a row and prove nothing.
    const QPoint below(last.center().x(), last.bottom() + 40);
    ASSERT_FALSE(list->indexAt(below).isValid());
    // In a plain list view a click on empty space clears the selection. Here the highlight tells
    // which sign the pane shows, so it must stay for as long as the pane does.
    click(list->viewport(), below);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(1, 0)));
    // A control-click on the highlighted row would unselect it in a plain list.
    click(list->viewport(), last.center(), Qt::ControlModifier);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(1, 0)));
    EXPECT_EQ(navigator.history().current, 1);
    // A click on the other row still chooses it.
    click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(navigator.history().current, 7);
}

// Takes the rows through a dictionary that comes late, a lookup that fails and one that works.
// Pending and missing must not be confused: a pending row has had no answer yet, while a missing
// one was looked up and not found.
TEST_F(BrowserViewTest, RowsWaitForTheirLookupAndAFailedOneKeepsThem) {
    RecentScreenModel recent(historyBeforeTheDictionary({1, 999}));  // no dictionary yet
    SavedBrowserColumn column(recent, rows(), navigator);
    settle();
    auto* model = column.list()->model();
    auto looks = [&] {
        std::vector<RowLook> out;
        for (int r = 0; r < model->rowCount(); ++r)
            out.push_back(static_cast<RowLook>(model->index(r, 0).data(RowLookRole).toInt()));
        return out;
    };
    using L = RowLook;
    EXPECT_EQ(looks(), (std::vector<L>{L::browserPending, L::browserPending}));
    std::unique_ptr<QMenu> pendingMenu(column.list()->makeContextMenu(0));
    ASSERT_TRUE(pendingMenu);  // still removable, as a bare entry
    EXPECT_EQ(pendingMenu->actions().size(), 1);
    dictionary.set(testing::sharedDictionary());
    settle();
    EXPECT_EQ(looks(), (std::vector<L>{L::missing, L::browser}));  // 999 first
    EXPECT_TRUE(column.failureNote()->isHidden());

    // The view of sign 2 is stored although its lookup fails. Its row comes in at the top as
    // pending, while 999 and 1 keep what the earlier lookup found for them instead of falling back
    // to pending.
    lookupsFail = true;
    store->recordView(2);
    settle();
    settle();
    EXPECT_EQ(looks(), (std::vector<L>{L::browserPending, L::missing, L::browser}));
    EXPECT_FALSE(column.failureNote()->isHidden());
    EXPECT_EQ(column.failureNote()->textLabel()->text(), "The signs could not be read.");
    shoot(column, "browser-recent-column-unreadable");
    // One working lookup fills both gaps. The rows are then 3, 2, 999, 1, and sign 2 is resolved
    // along with the new 3, though nothing about 2 itself has changed since the failure.
    lookupsFail = false;
    store->recordView(3);
    settle();
    settle();
    EXPECT_EQ(looks(), (std::vector<L>{L::browser, L::browser, L::missing, L::browser}));
    EXPECT_TRUE(column.failureNote()->isHidden());
}

TEST_F(BrowserViewTest, RowHeightsFollowTheListsFont) {
    // A missing sign's row measures its title in the list's own font.
    BrowserSignList list(rows(), navigator);
    list.rows().setRows({{BrowserRow::signRowID(57), 57, std::nullopt},
                         {BrowserRow::signRowID(58), 58, std::nullopt}});
    list.refresh();
    list.resize(300, 400);
    list.show();
    QApplication::processEvents();
    const QModelIndex first = list.model()->index(0, 0);
    const int before = list.visualRect(first).height();
    int reported = 0;
    // The view lays its rows out afresh when its delegate emits this signal, so the counter shows
    // that a change of font or style has reached the delegate.
    QObject::connect(list.itemDelegate(), &QAbstractItemDelegate::sizeHintChanged,
                     [&reported](const QModelIndex& index) {
                         EXPECT_FALSE(index.isValid());  // every row
                         ++reported;
                     });
    QFont large = list.font();
    // Four times the size makes the title outgrow the old row, so that comparing the new height
    // with the one before means something.
    large.setPointSizeF(large.pointSizeF() * 4);
    list.setFont(large);
    QApplication::processEvents();
    EXPECT_GE(reported, 1);
    QStyleOptionViewItem option;
    // A bare option carries the default font, so the list's own is copied in. The view does the
    // same when it measures its rows, which lets the two heights be compared.
    option.font = list.font();
    const int wanted = list.itemDelegate()->sizeHint(option, first).height();
    EXPECT_GT(wanted, before);
    EXPECT_EQ(list.visualRect(first).height(), wanted);
    // QRect::bottom() is the last pixel inside a row, hence the + 1: a row from 0 that is 50 high
    // has its bottom at 49, and the next starts at 50. The second row must have moved down with
    // the first one's growth.
    EXPECT_EQ(list.visualRect(list.model()->index(1, 0)).top(),
              list.visualRect(first).bottom() + 1);
    reported = 0;
    list.setStyle(QApplication::style());  // a style change measures afresh too
    EXPECT_GE(reported, 1);
}

// Gives 300 rows a picture and shows them in a list 400 high, which has room for a small part of
// them. The loads started must stay within what is on screen, both at the first painting and after
// another.
TEST_F(BrowserViewTest, ThumbnailsAreReadOnlyForTheRowsOnScreen) {
    korvala::testing::TempDir pictures("korvala-thumbnails");
    QImage drawing(40, 30, QImage::Format_RGB32);
    drawing.fill(Qt::black);
    std::vector<BrowserRow> shown;
    for (std::int64_t id = 1; id <= 300; ++id) {
        const std::string name = "sign-" + std::to_string(id) + ".png";
        // The file on disk has "50." in front while the summary below carries the bare name, so
        // the picture for "sign-1.png" has to be found in "50.sign-1.png".
        ASSERT_TRUE(
            drawing.save(QString::fromStdString((pictures.path() / ("50." + name)).string())));
        data::SignSummary sign;
        sign.id = id;
        sign.gloss = "gloss " + std::to_string(id);
        sign.pictureName = name;
        shown.push_back({BrowserRow::signRowID(id), id, sign});
    }
    auto context = rows();
    // The illustrations are set before the list is built, because the list is handed the context
    // in its constructor.
    context.illustrations = media::IllustrationStore(pictures.path());
    BrowserSignList list(context, navigator);
    list.rows().setRows(shown);
    list.refresh();
    list.resize(300, 400);
    list.show();
    QApplication::processEvents();  // laid out and painted
    auto& cache = list.rowDelegate()->thumbnails();
    // The division drops a row cut off at the bottom edge, so one is added: a viewport of 400 over
    // rows 60 high gives 6 + 1 = 7. This is an upper bound, which is why the loads are compared
    // with "at most".
    const int onScreen =
        list.viewport()->height() / list.visualRect(list.model()->index(0, 0)).height() + 1;
    EXPECT_GT(cache.loadsStarted(), 0);
    EXPECT_LE(cache.loadsStarted(), onScreen);
    // Both the pool's threads and the event loop have to run before a picture arrives, so the loop
    // serves them in turn. It gives up after 200 rounds of at most 10 ms in the pool, about two
    // seconds of waiting, and the check after it then fails.
    for (int wait = 0; wait < 200 && cache.thumbnail(QStringLiteral("sign-1.png")).content !=
                                         SignIllustration::Content::picture;
         ++wait) {
        QThreadPool::globalInstance()->waitForDone(10);
        QApplication::processEvents();
    }
    EXPECT_EQ(cache.thumbnail(QStringLiteral("sign-1.png")).content,
              SignIllustration::Content::picture);
    // repaint() paints before it returns, so a load begun by this second painting would already be
    // in the count on the next line.
    list.viewport()->repaint();  // drawn from the cache: nothing read again
    EXPECT_LE(cache.loadsStarted(), onScreen);
    shoot(list, "browser-rows-with-thumbnails");
}

TEST_F(BrowserViewTest, AssistiveTechnologyReadsEachRowAsOneAndChoosesIt) {
    for (std::int64_t sign : {1, 7})
        store->recordView(sign);
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn column(recent, rows(), navigator);
    settle();
    column.show();
    QApplication::processEvents();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(column.list());
    ASSERT_TRUE(list);
    QAccessibleInterface* hello = nullptr;
    // The row is found by its spoken name, not by a child number, since the accessible children
    // need not be numbered as the rows are. A child can be null, so that is tested before its text
    // is read.
    for (int i = 0; i < list->childCount(); ++i)
        if (auto* child = list->child(i);
            child && child->text(QAccessible::Name) == "hello, hi; greetings")
            hello = child;
    ASSERT_TRUE(hello);  // the gloss and its second line, read as one
    ASSERT_TRUE(hello->actionInterface());
    // This changes the selection with no mouse or key event behind it, so the list must follow the
    // selection itself and not just clicks and keys to bring sign 1 to the pane.
    hello->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(navigator.history().current, 1);  // as a click chooses it
    EXPECT_TRUE(column.list()->selectionModel()->isSelected(column.list()->model()->index(1, 0)));

    // Press, the row's first action, shows the row in the pane as Return does, and opens no
    // window.
    start(7);
    // The pane was just moved to 7. Sign 1 would otherwise be current already, and Press would
    // have nothing to change.
    ASSERT_FALSE(hello->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(hello->actionInterface()->actionNames().front(),
              QAccessibleActionInterface::pressAction());
    hello->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_EQ(navigator.history().current, 1);
    EXPECT_EQ(column.list()->currentIndex().row(), 1);
    EXPECT_TRUE(opened.empty());
}

TEST_F(BrowserViewTest, RecentAndFavouriteColumns) {
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn history(recent, rows(), navigator);
    // Nothing has been viewed yet, so there is nothing to clear; the button comes alive once views
    // are stored and settled.
    EXPECT_FALSE(history.clearButton()->isEnabled());
    EXPECT_EQ(history.clearButton()->text(), "Clear History…");
    for (std::int64_t sign : {1, 7, 2, 999})
        store->recordView(sign);
    settle();
    settle();
    EXPECT_TRUE(history.clearButton()->isEnabled());
    {  // Tab walks the column as it stands: filter, its button, then the list
        history.show();
        // Tab moves the keyboard focus within an active window, so the column is activated and
        // waited for. If the window does not become active in time, the test ends at the next
        // line.
        QApplication::setActiveWindow(&history);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&history));
        history.filterField()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(history.filterField(), Qt::Key_Tab);
        EXPECT_TRUE(history.clearButton()->hasFocus());
        QTest::keyClick(history.clearButton(), Qt::Key_Tab);
        EXPECT_TRUE(history.list()->hasFocus());
        history.hide();
    }
    auto* viewed = history.list()->model();
    ASSERT_EQ(viewed->rowCount(), 4);  // 999 first, unknown to the dictionary
    EXPECT_FALSE(viewed->flags(viewed->index(0, 0)) & Qt::ItemIsDragEnabled);
    // Recent's rows cannot be reordered, so a missing sign has no use for a drag: the row is not
    // draggable and its mimeData() is null. In a list column the same sign stays draggable,
    // because it can be moved there.
    EXPECT_FALSE(std::unique_ptr<QMimeData>(viewed->mimeData({viewed->index(0, 0)})));
    EXPECT_TRUE(viewed->flags(viewed->index(1, 0)) & Qt::ItemIsDragEnabled);
    // Without 999 the rows are 2, 7, 1, which is why sign 7 is looked for on row 1 and sign 2 on
    // row 0.
    store->removeFromHistory(999);
    settle();
    start(7);
    EXPECT_EQ(history.list()->currentIndex().row(), 1);
    auto selected = [&](int r) {
        return history.list()->selectionModel()->isSelected(viewed->index(r, 0));
    };
    EXPECT_TRUE(selected(1));
    EXPECT_FALSE(selected(0));
    start(2);  // the highlight moves with the pane's sign
    EXPECT_TRUE(selected(0));
    EXPECT_FALSE(selected(1));
    start(7);
    shoot(history, "browser-recent-column");
    // confirmClear() returns the box without waiting for an answer, so the test can press its
    // button. The button is found by its role, which leaves its wording free to change.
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

TEST_F(BrowserViewTest, DeleteAndBackspaceRemoveTheSelectedRowsAsTheirMenuDoes) {
    for (std::int64_t sign : {1, 2, 7})
        store->toggleFavourite(sign);
    auto monitor = std::make_shared<userdata::SyncMonitor>(
        "c", std::make_shared<userdata::LocalSyncBackend>());
    SyncStatusModel sync(monitor, mainThread);
    SavedScreenModel saved(
        {store.get(), store.get(), &sync, &router, &dictionary, &mainThread, &worker, {}});
    SavedBrowserColumn favourites(saved, rows(), navigator);
    settle();
    favourites.resize(320, 420);
    favourites.show();
    QApplication::processEvents();
    auto* list = favourites.list();
    auto* model = list->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Reads the sign from the list's own rows, so the test does not depend on the order in which
    // favourites are shown.
    auto signAt = [&](int r) { return list->rows().rows()[static_cast<std::size_t>(r)].signID; };
    const std::int64_t kept = signAt(1);
    // A click chooses the first row; Ctrl+click gathers the third beside it, which leaves the
    // pane on the first.
    click(list->viewport(), list->visualRect(model->index(0, 0)).center());
    const std::int64_t first = signAt(0);
    const std::int64_t third = signAt(2);
    ASSERT_EQ(navigator.history().current, first);
    click(list->viewport(), list->visualRect(model->index(2, 0)).center(), Qt::ControlModifier);
    ASSERT_EQ(list->selectionModel()->selectedIndexes().size(), 2);
    list->setFocus();
    // The pane shows the first sign alone, yet two favourites must go: Delete works from the
    // selection and not from the pane's current sign.
    typeKey(list, Qt::Key_Delete);
    settle();
    EXPECT_FALSE(store->isFavourite(first));
    EXPECT_FALSE(store->isFavourite(third));
    EXPECT_TRUE(store->isFavourite(kept));
    EXPECT_EQ(model->rowCount(), 1);

    // Backspace in a list removes the selected entry only.
    auto kai = store->createList("Kai");
    for (std::int64_t sign : {1, 2, 7})
        store->add(sign, kai);
    SignListScreenModel entries({kai.uuid, store.get(), &dictionary, &mainThread, &worker, {}});
    settle();
    SavedBrowserColumn column(entries, rows(), navigator);
    settle();
    column.resize(320, 420);
    column.show();
    QApplication::processEvents();
    // Row 2 is sign 7, the last entry, so Backspace has to leave 1, 2.
    click(column.list()->viewport(),
          column.list()->visualRect(column.list()->model()->index(2, 0)).center());
    column.list()->setFocus();
    ASSERT_EQ(column.list()->selectionModel()->selectedIndexes().size(), 1);
    typeKey(column.list(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(entries.ids(), (Ids{1, 2}));
    // Both rows gathered, and Delete empties the list.
    auto* entryRows = column.list()->model();
    // The lower row is clicked first, so the selection is not made in row order, and both entries
    // must still go with the one key.
    click(column.list()->viewport(), column.list()->visualRect(entryRows->index(1, 0)).center());
    click(column.list()->viewport(), column.list()->visualRect(entryRows->index(0, 0)).center(),
          Qt::ControlModifier);
    EXPECT_EQ(column.list()->selectionModel()->selectedIndexes().size(), 2);
    typeKey(column.list(), Qt::Key_Delete);
    settle();
    EXPECT_TRUE(entries.ids().empty());
}

// Delete by the keyboard leaves the keyboard on the neighbouring row: the next one, or the one
// before when the last went. The rows come back from the store replaced; the neighbour is
// current and selected, the list keeps the keyboard, and the next Down goes on from the
// neighbour, not from the top. The pane shows the neighbour's sign, never the removed one, and
// no sign at all when no row is left; in Recent it keeps the sign it shows, since showing one
// there records a visit and would move the row to the top.
TEST_F(BrowserViewTest, DeleteLeavesTheKeyboardOnTheNeighbouringRow) {
    enum class Kind { recent, favourites, list };
    struct Case {
        const char* name;
        Kind kind;
        int deleted;    // the row chosen and deleted
        int neighbour;  // where the keyboard is then, in the rows that come back (-1: none)
        bool byMenu = false;
        std::size_t count = 4;  // the rows the list starts with
    };
    // When a row goes, the next one slides into its index, so the neighbour has the deleted row's
    // number: deleting 1 of 4 gives 1. After the last, 3 of 4, nothing slides up and the row
    // before it is 2. A lone row leaves no neighbour, written as -1.
    const std::vector<Case> cases{
        {"recent, a middle row", Kind::recent, 1, 1},
        {"recent, the last row", Kind::recent, 3, 2},
        {"favourites, the first row", Kind::favourites, 0, 0},
        {"favourites, the last row", Kind::favourites, 3, 2},
        {"a list, a middle row", Kind::list, 2, 2},
        {"a list, the last row", Kind::list, 3, 2},
        {"a list, a middle row by its menu", Kind::list, 1, 1, true},
        {"favourites, a middle row", Kind::favourites, 2, 2},
        {"favourites, the last row by its menu", Kind::favourites, 3, 2, true},
        {"recent, the only row", Kind::recent, 0, -1, false, 1},
        {"favourites, the only row", Kind::favourites, 0, -1, false, 1},
        {"a list, the only row by its menu", Kind::list, 0, -1, true, 1},
    };
    const Ids allSigns{1, 2, 7, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ids signs(allSigns.begin(), allSigns.begin() + static_cast<std::ptrdiff_t>(c.count));
        const int count = static_cast<int>(c.count);
        // A store for each case keeps rows of the previous one out. Its clock goes on by a second
        // at each reading, so no two views share a time and Recent's order is definite. The old
        // store can be replaced here because the models and the column that used it were local to
        // the loop body and are gone.
        store =
            userdata::UserDataStore::inMemory([n = now] { return *n += std::chrono::seconds(1); });
        // Empties the pane, or the previous case's sign would still be current when the new column
        // is built.
        navigator.setHistory({});
        auto monitor = std::make_shared<userdata::SyncMonitor>(
            "c", std::make_shared<userdata::LocalSyncBackend>());
        SyncStatusModel sync(monitor, mainThread);
        // Locals are destroyed in reverse order, so column, declared after the models, goes before
        // the one it was built on, and the models go before sync.
        std::unique_ptr<RecentScreenModel> recent;
        std::unique_ptr<SavedScreenModel> saved;
        std::unique_ptr<SignListScreenModel> entries;
        std::unique_ptr<SavedBrowserColumn> column;
        // Fills the store first and lets the model settle before its column is built. One model is
        // made for each case; the other two pointers stay null.
        switch (c.kind) {
            case Kind::recent:
                for (std::int64_t sign : signs)
                    store->recordView(sign);
                recent = std::make_unique<RecentScreenModel>(RecentScreenModel::Parts{
                    store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
                settle();
                column = std::make_unique<SavedBrowserColumn>(*recent, rows(), navigator);
                break;
            case Kind::favourites:
                for (std::int64_t sign : signs)
                    store->toggleFavourite(sign);
                saved = std::make_unique<SavedScreenModel>(SavedScreenModel::Parts{store.get(),
                                                                                   store.get(),
                                                                                   &sync,
                                                                                   &router,
                                                                                   &dictionary,
                                                                                   &mainThread,
                                                                                   &worker,
                                                                                   {}});
                settle();
                column = std::make_unique<SavedBrowserColumn>(*saved, rows(), navigator);
                break;
            case Kind::list: {
                auto kai = store->createList("Kai");
                for (std::int64_t sign : signs)
                    store->add(sign, kai);
                entries = std::make_unique<SignListScreenModel>(SignListScreenModel::Parts{
                    kai.uuid, store.get(), &dictionary, &mainThread, &worker, {}});
                settle();
                column = std::make_unique<SavedBrowserColumn>(*entries, rows(), navigator);
                break;
            }
        }
        settle();
        column->resize(320, 420);
        column->show();
        QApplication::processEvents();
        BrowserSignList* list = column->list();
        QAbstractItemModel* model = list->model();
        ASSERT_EQ(model->rowCount(), count);
        // Reads the rows as they stand at the call, so after the deletion it answers for the rows
        // that came back. The old order has to be copied into before for that reason.
        auto signAt = [&](int r) {
            return list->rows().rows()[static_cast<std::size_t>(r)].signID;
        };
        Ids before;
        for (int r = 0; r < count; ++r)
            before.push_back(signAt(r));
        // The learner goes down the rows to the one they remove.
        list->setFocus();
        // The click makes row 0 current and each Down moves both the current row and the pane on
        // by one, so three of them reach row 3. The pane then shows the very sign that is about to
        // be removed.
        click(list->viewport(), list->visualRect(model->index(0, 0)).center());
        for (int r = 0; r < c.deleted; ++r)
            typeKey(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex().row(), c.deleted);
        const std::int64_t removed = signAt(c.deleted);
        ASSERT_EQ(navigator.history().current, removed);
        // The two ways of removing must leave the same state behind, so the checks below do not
        // ask which was used.
        if (c.byMenu) {
            std::unique_ptr<QMenu> menu(list->makeContextMenu(c.deleted));
            ASSERT_TRUE(menu);
            menu->actions().back()->trigger();
        } else {
            typeKey(list, Qt::Key_Delete);
        }
        settle();
        QApplication::processEvents();
        ASSERT_EQ(model->rowCount(), count - 1);
        if (c.neighbour < 0) {
            // The column's empty state stands in the list's place and keeps the keyboard.
            EXPECT_TRUE(column->focusWidget() && column->focusWidget() != list)
                << "the keyboard is on the hidden list";
            EXPECT_FALSE(list->currentIndex().isValid());
            if (c.kind == Kind::recent)
                EXPECT_EQ(navigator.history().current, removed) << "Recent's pane keeps its sign";
            else
                EXPECT_EQ(navigator.history(), SignHistory{}) << "the pane shows no sign";
            // The remaining checks need a row to stand on, and here there is none.
            continue;
        }
        // Works out the order expected after the deletion. A list of 1, 2, 7, 4 that loses row 2
        // becomes 1, 2, 4, and its neighbour at 2 is sign 4.
        Ids left = before;
        left.erase(left.begin() + c.deleted);
        const std::int64_t neighbour = left[static_cast<std::size_t>(c.neighbour)];
        ASSERT_TRUE(list->currentIndex().isValid()) << "no row holds the keyboard";
        EXPECT_EQ(signAt(list->currentIndex().row()), neighbour);
        EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
        // The column is asked for its focus child, which it knows even when its window is not the
        // active one.
        EXPECT_EQ(column->focusWidget(), list);
        if (c.kind == Kind::recent)
            EXPECT_EQ(navigator.history().current, removed) << "Recent's pane keeps its sign";
        else
            EXPECT_EQ(navigator.history().current, neighbour)
                << "the pane shows the keyboard's row";
        // count - 1 rows are left. Of 4 at the start, neighbour 1 has a row below it (2 < 3) and
        // Down must reach that. Neighbour 2 is the last row (3 < 3 fails), so a click is tried
        // instead.
        if (c.neighbour + 1 < count - 1) {
            typeKey(list, Qt::Key_Down);
            EXPECT_EQ(list->currentIndex().row(), c.neighbour + 1) << "Down went elsewhere";
            EXPECT_EQ(navigator.history().current, signAt(c.neighbour + 1));
        } else {
            // The row the keyboard was left on still shows in the pane when clicked.
            click(list->viewport(), list->visualRect(list->currentIndex()).center());
            // In Recent the pane was still on the removed sign, so this click has to change it
            // although the row clicked was already the current one.
            EXPECT_EQ(navigator.history().current, neighbour);
        }
    }
}

}  // namespace
}  // namespace korvala::ui
