// The main window's sidebar, headless: its sections and rows, the badges, the title of the
// selected place, the list actions and the new-list request it shares with the menu.
#include <gtest/gtest.h>

#include "../saved/SavedFixture.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/shell/SidebarModel.hpp"

namespace korvala::ui {
namespace {

using Item = MacSidebarItem;

// Adds a router and sidebar helpers to the shared saved-data fixture, whose `store`, `mainThread`
// and `settle()` the tests use. The router is a member and each model is a local of its test, so
// the router outlives the models that point at it.
class SidebarModelTest : public testing::SavedFixture {
  protected:
    // Without a store the first part is null and the second falls back to the empty container, so
    // a model with nothing saved can still be built. Router and executor are the same either way,
    // so two models in one test share one new-list request.
    SidebarModel::Parts parts(bool withStore = true) {
        return {withStore ? store.get() : nullptr,
                withStore ? store.get() : emptyUserDataContainer(), &router, &mainThread};
    }
    userdata::SignList makeList(const std::string& name, std::vector<std::int64_t> signs = {}) {
        auto list = store->createList(name);
        for (auto sign : signs)
            store->add(sign, list);
        return list;
    }
    static std::vector<Item> items(const SidebarModel::Section& section) {
        std::vector<Item> result;
        for (const auto& row : section.rows)
            result.push_back(row.item);
        return result;
    }
    // A missing row is recorded as a failure without stopping the test. The row then returned has
    // a badge of -1, which no test here expects, so the comparison that follows fails as well.
    static SidebarModel::Row row(const SidebarModel& model, const Item& item) {
        for (const auto& section : model.sections())
            for (const auto& r : section.rows)
                if (r.item == item)
                    return r;
        ADD_FAILURE() << "no row for " << item.title().toStdString();
        return {item, {}, {}, -1, false};
    }

    Router router{false};
};

TEST_F(SidebarModelTest, ThreeSectionsWithTheLearnersListsNewestFirst) {
    SidebarModel model(parts());
    // This is a copy, so it has to be read again after the store changes.
    auto sections = model.sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].header, "Today");
    EXPECT_EQ(items(sections[0]),
              (std::vector<Item>{Item::today(), Item::challenge(), Item::practice()}));
    EXPECT_EQ(sections[1].header, "Dictionary");
    EXPECT_EQ(items(sections[1]), std::vector<Item>{Item::dictionary()});
    EXPECT_EQ(sections[2].header, "Yours");
    EXPECT_EQ(items(sections[2]), (std::vector<Item>{Item::recent(), Item::favourites()}));
    for (const auto& section : sections)
        for (const auto& r : section.rows) {
            EXPECT_EQ(r.badge, 0) << r.title.toStdString();
            EXPECT_FALSE(r.isList);
        }

    int changes = 0;
    QObject::connect(&model, &SidebarModel::changed, [&] { ++changes; });
    // Created in this order, the lists must come back reversed after the two fixed rows: Food at
    // index 2, Animals at index 3.
    const auto older = makeList("Animals", {1, 2});
    const auto newer = makeList("Food");
    settle();
    // Only a count above zero is asked for, so the creations and additions may be announced
    // together or one by one.
    EXPECT_GT(changes, 0);
    sections = model.sections();
    EXPECT_EQ(items(sections[2]),
              (std::vector<Item>{Item::recent(), Item::favourites(), Item::list(newer.uuid),
                                 Item::list(older.uuid)}));
    // This refers into the local copy, so `sections` must not be assigned again while it is in
    // use.
    const auto& food = sections[2].rows[2];
    EXPECT_EQ(food.title, "Food");
    EXPECT_EQ(food.symbol, "list.bullet");
    EXPECT_TRUE(food.isList);
    EXPECT_EQ(food.badge, 0);  // an empty list shows no badge
    EXPECT_EQ(sections[2].rows[3].badge, 2);

    store->add(3, older);
    settle();
    EXPECT_EQ(row(model, Item::list(older.uuid)).badge, 3);
}

TEST_F(SidebarModelTest, TheFavouritesBadgeCountsSignsNotRows) {
    SidebarModel model(parts());
    insertFavourite(2, -10);
    insertFavourite(2, -5);  // the same sign saved on another computer
    insertFavourite(5, -3);
    store->toggleFavourite(7);  // tells the live reads
    settle();
    // The store now holds four rows, for the signs 2, 2, 5 and 7, which are three signs.
    EXPECT_EQ(row(model, Item::favourites()).badge, 3);
    EXPECT_EQ(row(model, Item::recent()).badge, 0);
    // Removing sign 2 must take both of its rows. That leaves 5 and 7, and 9 makes three again; a
    // row left behind would make the badge 4.
    store->removeFavourite(2);
    store->toggleFavourite(9);
    settle();
    EXPECT_EQ(row(model, Item::favourites()).badge, 3);
}

TEST_F(SidebarModelTest, TheTitleIsTheSelectedListsNameOrThePlacesOwn) {
    SidebarModel model(parts());
    const auto list = makeList("Greetings");
    settle();
    EXPECT_EQ(model.title(), "Dictionary");
    model.select(Item::list(list.uuid));
    EXPECT_EQ(model.title(), "Greetings");
    // A list deleted on another computer stays selected, and the title falls back.
    store->deleteList(list);
    settle();
    EXPECT_EQ(model.selection(), Item::list(list.uuid));
    EXPECT_EQ(model.title(), "List");
    model.select(Item::challenge());
    EXPECT_EQ(model.title(), "Daily Challenge");
}

TEST_F(SidebarModelTest, AnEmptySelectionKeepsThePlace) {
    SidebarModel model(parts());
    int selections = 0;
    QObject::connect(&model, &SidebarModel::selectionChanged, [&] { ++selections; });
    model.select(Item::recent());
    // An empty selection is ignored, not stored: the place stays, and the count stays at the one
    // signal of the select before.
    model.select(std::nullopt);
    EXPECT_EQ(model.selection(), Item::recent());
    EXPECT_EQ(selections, 1);
}

TEST_F(SidebarModelTest, DeletingTheSelectedListMovesToFavourites) {
    struct Case {
        const char* name;
        bool selectDeleted;
        bool expectFavourites;
    };
    for (const Case c :
         {Case{"the selected list", true, true}, Case{"another list", false, false}}) {
        SCOPED_TRACE(c.name);
        SidebarModel model(parts());
        const auto kept = makeList("Kept");
        const auto doomed = makeList("Doomed", {1});
        settle();
        model.select(Item::list(c.selectDeleted ? doomed.uuid : kept.uuid));
        // A page is opened on top of the selected list so that the path shows what the deletion
        // did: it is emptied together with the move to favourites and left alone when another list
        // goes.
        router.mac().setPagePath({AppRoute::sign(1)});
        model.deleteList(doomed.uuid);
        settle();
        EXPECT_FALSE(store->list(doomed.uuid));
        EXPECT_EQ(model.selection(),
                  c.expectFavourites ? Item::favourites() : Item::list(kept.uuid));
        EXPECT_EQ(router.mac().pagePath().empty(), c.expectFavourites);
        // Both rounds share one store, so the kept list is removed too and the next round starts
        // without it.
        store->deleteList(*store->list(kept.uuid));
        settle();
    }
}

TEST_F(SidebarModelTest, ANewListTakesTheTrimmedNameAndIsSelected) {
    struct Case {
        const char* typed;
        // Empty where the typed name must be refused.
        std::optional<std::string> stored;
    };
    for (const Case& c : {Case{"", {}}, Case{" \n\t ", {}}, Case{"  Animals \n", "Animals"},
                          Case{"Food", "Food"}}) {
        SCOPED_TRACE(c.typed);
        SidebarModel model(parts());
        // Each round starts from the same place, so a refused name can be seen to leave the
        // selection alone.
        model.select(Item::today());
        // Compared with the count before, not with zero, so the check holds wherever a refused
        // name stands among the cases.
        const auto before = store->lists().size();
        const auto made = model.createList(QString::fromUtf8(c.typed));
        settle();
        if (!c.stored) {
            EXPECT_FALSE(made);
            EXPECT_EQ(store->lists().size(), before);
            EXPECT_EQ(model.selection(), Item::today());
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(store->list(*made)->name, *c.stored);
        EXPECT_EQ(model.selection(), Item::list(*made));
        EXPECT_EQ(model.title(), QString::fromStdString(*c.stored));
        // The first list row of "Yours".
        EXPECT_EQ(model.sections()[2].rows[2].item, Item::list(*made));
    }
}

TEST_F(SidebarModelTest, ANewListRequestIsTakenOnceAndOnlyWithAStore) {
    SidebarModel model(parts());
    EXPECT_TRUE(model.canCreateList());
    EXPECT_FALSE(model.takeNewListRequest());
    router.setWantsNewList(true);
    // Taking the request lowers the flag in the router, which is why the second attempt finds
    // nothing.
    EXPECT_TRUE(model.takeNewListRequest());
    EXPECT_FALSE(router.wantsNewList());
    EXPECT_FALSE(model.takeNewListRequest());

    // Both models look at the same router, so a request swallowed by this one would be lost to a
    // model that could carry it out.
    SidebarModel without(parts(false));
    EXPECT_FALSE(without.canCreateList());
    router.setWantsNewList(true);
    EXPECT_FALSE(without.takeNewListRequest());
    EXPECT_TRUE(router.wantsNewList());  // left raised for a window that can make one
    // The name is a usable one; it is refused only for want of a store.
    EXPECT_FALSE(without.createList("Animals"));
    EXPECT_EQ(without.sections()[2].rows.size(), 2u);  // no list rows, no badge
}

// These texts are static, so neither a model nor the fixture is needed.
TEST(SidebarTexts, TheNewListHelpNamesTheMenuShortcut) {
    EXPECT_EQ(SidebarModel::newListHelp(), "New List (Ctrl+Shift+N)");
    EXPECT_EQ(SidebarModel::newListText(), "New List");
    EXPECT_EQ(SidebarModel::deleteListText(), "Delete List");
}

}  // namespace
}  // namespace korvala::ui
