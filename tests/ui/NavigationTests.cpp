/*
 * Exercises the navigation state behind two layouts. A Router owns a tab navigator and a sidebar
 * navigator, and its constructor flag decides which of them receives open, arrive and popToRoot.
 * The tab side keeps one path for each of its two tabs; the sidebar side keeps a place, a stack of
 * pages and a back and forward history of signs. Intents to open a sign wait in a shared queue
 * until a router registers. The last tests cover the default environment and the task that loads
 * when a dictionary store appears or changes.
 */
#include "korvala/ui/navigation/MacNavigator.hpp"
#include "korvala/ui/navigation/OpenSignIntent.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/navigation/TabNavigator.hpp"

#include <gtest/gtest.h>

using namespace korvala::ui;
using korvala::platform::Uuid;

namespace {

// Counts how often a signal fires.
template <typename Object, typename Signal>
std::shared_ptr<int> count(Object* object, Signal signal) {
    // The counter is shared between the caller and the connected lambda, so it stays valid
    // whichever of them goes first. The connection lasts as long as the sender, which means only
    // signals fired after this call are counted.
    auto n = std::make_shared<int>(0);
    QObject::connect(object, signal, [n] { ++*n; });
    return n;
}

using Path = std::vector<AppRoute>;

TEST(Router, ANewListRequestIsTakenOnce) {
    Router router(false);
    auto changes = count(&router, &Router::wantsNewListChanged);
    EXPECT_FALSE(router.takeNewListRequest());
    router.setWantsNewList(true);
    EXPECT_TRUE(router.takeNewListRequest());
    EXPECT_FALSE(router.wantsNewList());
    EXPECT_FALSE(router.takeNewListRequest());  // a screen shown again finds nothing to take
    // One change is the request being set, the other is the successful take putting it back to
    // false. The two takes that found nothing fired no signal.
    EXPECT_EQ(*changes, 2);
}

TEST(Router, StartsEmptyAndDispatchesByLayout) {
    // The constant gives the layout of this platform, but the constructor takes the layout as an
    // argument, so both can be tested in one build.
    EXPECT_FALSE(Router::platformUsesTabs);
    Router tabbed(true);
    EXPECT_TRUE(tabbed.usesTabs());
    EXPECT_EQ(tabbed.depth(), 0);
    EXPECT_EQ(tabbed.tabs().selectedTab(), AppTab::search);
    EXPECT_TRUE(tabbed.tabs().searchPath().empty() && tabbed.tabs().identifyPath().empty());
    EXPECT_EQ(tabbed.mac().sidebar(), MacSidebarItem::dictionary());
    EXPECT_EQ(tabbed.mac().depth(), 0);
    EXPECT_FALSE(tabbed.isShowingAbout() || tabbed.wantsSearchFocus() || tabbed.wantsNewList());

    tabbed.open(AppRoute::sign(1));
    tabbed.open(AppRoute::topic("Animals"));
    EXPECT_EQ(tabbed.tabs().searchPath(), (Path{AppRoute::sign(1), AppRoute::topic("Animals")}));
    EXPECT_EQ(tabbed.depth(), 2);

    // Unlike open, arrive picks the tab from the route: a handshape belongs to identify. The two
    // search pages stay where they are, and the depth drops from 2 to 1 because it counts the
    // selected tab's path alone.
    tabbed.arrive(AppRoute::handshape("1.1.1"));
    EXPECT_EQ(tabbed.tabs().selectedTab(), AppTab::identify);
    EXPECT_EQ(tabbed.tabs().identifyPath(), (Path{AppRoute::handshape("1.1.1")}));
    EXPECT_EQ(tabbed.tabs().searchPath().size(), 2u);
    EXPECT_EQ(tabbed.depth(), 1);

    tabbed.open(AppRoute::sign(5));  // open stays on the tab the learner is on
    EXPECT_EQ(tabbed.tabs().identifyPath().back(), AppRoute::sign(5));
    // Both arrivals append, even though the second repeats the first: the two pages already on the
    // search path become four.
    tabbed.arrive(AppRoute::sign(5));
    tabbed.arrive(AppRoute::sign(5));
    EXPECT_EQ(tabbed.tabs().selectedTab(), AppTab::search);
    EXPECT_EQ(tabbed.tabs().searchPath().size(), 4u);
    // Only the selected tab is emptied. Identify keeps the handshape and sign 5 that were put
    // there earlier, hence its size of 2.
    tabbed.popToRoot();
    EXPECT_TRUE(tabbed.tabs().searchPath().empty());
    EXPECT_EQ(tabbed.tabs().identifyPath().size(), 2u);
    EXPECT_EQ(tabbed.mac().depth(), 0);

    Router mac(false);
    // In the sidebar layout a topic becomes a page, while a sign shown from the dictionary goes
    // into the history. The depth counts pages, so it stays 1 after the sign arrives.
    mac.open(AppRoute::topic("x"));
    mac.arrive(AppRoute::sign(3));
    EXPECT_EQ(mac.depth(), 1);
    EXPECT_EQ(mac.mac().history().current, 3);
    mac.popToRoot();
    EXPECT_EQ(mac.depth(), 0);
    EXPECT_EQ(mac.tabs().depth(), 0);
    EXPECT_TRUE(mac.tabs().searchPath().empty());
}

TEST(Router, FlagsNotifyOnlyOnChange) {
    Router router(true);
    auto focus = count(&router, &Router::wantsSearchFocusChanged);
    router.setWantsSearchFocus(true);
    router.setWantsSearchFocus(true);
    EXPECT_EQ(*focus, 1);
    auto about = count(&router, &Router::isShowingAboutChanged);
    // False is already the value at the start, so this write must stay silent.
    router.setShowingAbout(false);
    EXPECT_EQ(*about, 0);
}

TEST(TabNavigator, TilesHomeAndPathNotifications) {
    TabNavigator tabs;
    tabs.setSelectedTab(AppTab::identify);
    tabs.setIdentifyPath({AppRoute::handshape("a"), AppRoute::handshape("b")});
    // Identify is the root of its own tab, so its tile selects the tab and empties the path
    // instead of pushing a page.
    tabs.go(BrowseDestination::identify);
    EXPECT_EQ(tabs.selectedTab(), AppTab::identify);
    EXPECT_TRUE(tabs.identifyPath().empty());

    tabs.setIdentifyPath({AppRoute::handshape("a")});
    tabs.setSearchPath({AppRoute::sign(1), AppRoute::sign(2)});
    // The other tiles live on the search tab and replace its path: the two signs give way to the
    // single topics page. The identify path is left alone.
    tabs.go(BrowseDestination::topics);
    EXPECT_EQ(tabs.selectedTab(), AppTab::search);
    EXPECT_EQ(tabs.searchPath(), (Path{AppRoute::topics()}));
    EXPECT_EQ(tabs.identifyPath().size(), 1u);
    tabs.go(BrowseDestination::search);
    EXPECT_EQ(tabs.searchPath(), (Path{AppRoute::search("")}));

    tabs.setSelectedTab(AppTab::identify);
    tabs.goHome();
    EXPECT_EQ(tabs.selectedTab(), AppTab::search);
    EXPECT_TRUE(tabs.searchPath().empty());
    EXPECT_EQ(tabs.identifyPath().size(), 1u);

    // The counters are connected once the path is already empty and search is selected, so the
    // calls below start from a known state.
    auto search = count(&tabs, &TabNavigator::searchPathChanged);
    auto selected = count(&tabs, &TabNavigator::selectedTabChanged);
    tabs.setSearchPath({});  // equal: silent
    tabs.popToRoot();        // operations always notify
    tabs.setSelectedTab(AppTab::search);
    EXPECT_EQ(*search, 1);
    EXPECT_EQ(*selected, 0);

    // A tile writes the whole search path: the same list again is stored silently.
    tabs.go(BrowseDestination::saved);
    // The first choice of this tile raised the count from 1 to 2; the second writes an equal path
    // and adds nothing.
    tabs.go(BrowseDestination::saved);
    EXPECT_EQ(tabs.searchPath(), (Path{AppRoute::saved()}));
    EXPECT_EQ(*search, 2);
    auto identify = count(&tabs, &TabNavigator::identifyPathChanged);
    tabs.go(BrowseDestination::practice);
    EXPECT_EQ(*identify, 0);
    tabs.goHome();
    tabs.goHome();  // emptying notifies every time
    // The count stood at 2. The practice tile replaces the search path and makes it 3, then each
    // goHome adds one, the second although the path is already empty.
    EXPECT_EQ(*search, 5);
    EXPECT_EQ(*selected, 0);
}

TEST(TabNavigator, PushShowAndDepthFollowTheSelectedTab) {
    TabNavigator tabs;
    tabs.push(AppRoute::sign(1));
    tabs.push(AppRoute::sign(1));  // no duplicate check
    EXPECT_EQ(tabs.searchPath(), (Path{AppRoute::sign(1), AppRoute::sign(1)}));
    // Showing a route selects the named tab and pushes onto it in one step. The depth is then 1,
    // since the two signs on the search tab no longer count.
    tabs.show(AppRoute::location("04"), AppTab::identify);
    EXPECT_EQ(tabs.selectedTab(), AppTab::identify);
    EXPECT_EQ(tabs.identifyPath(), (Path{AppRoute::location("04")}));
    EXPECT_EQ(tabs.depth(), 1);
    // Naming a tab empties that tab without selecting it, so the learner stays on identify and its
    // page remains.
    tabs.popToRoot(AppTab::search);
    EXPECT_TRUE(tabs.searchPath().empty());
    EXPECT_EQ(tabs.selectedTab(), AppTab::identify);
    EXPECT_EQ(tabs.depth(), 1);
}

TEST(MacSidebarItem, PlacesTable) {
    struct Row {
        MacSidebarItem item;
        const char* title;
        const char* symbol;
        bool browsesSigns;
    };
    const auto id = Uuid::random();
    const std::vector<Row> rows{
        {MacSidebarItem::today(), "Sign of the Day", "sun.max", false},
        {MacSidebarItem::challenge(), "Daily Challenge", "trophy", false},
        {MacSidebarItem::practice(), "Practice", "play.rectangle", false},
        {MacSidebarItem::dictionary(), "Dictionary", "character.book.closed", true},
        {MacSidebarItem::recent(), "Recent", "clock", true},
        {MacSidebarItem::favourites(), "Favourites", "star", true},
        {MacSidebarItem::list(id), "List", "list.bullet", true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.item.title(), QString::fromUtf8(r.title));
        EXPECT_EQ(r.item.symbol(), r.symbol) << r.title;
        EXPECT_EQ(r.item.browsesSigns(), r.browsesSigns) << r.title;
    }
    // The first six rows are the places that exist for everyone, and the comparison also checks
    // their order. The seventh row is left out because a list depends on its id.
    std::vector<MacSidebarItem> fixed;
    for (std::size_t i = 0; i < 6; ++i)
        fixed.push_back(rows[i].item);
    EXPECT_EQ(MacSidebarItem::fixed(), fixed);
    EXPECT_EQ(MacSidebarItem::list(id), MacSidebarItem::list(id));
    EXPECT_NE(MacSidebarItem::list(id), MacSidebarItem::list(Uuid::random()));
    // Equal items must give equal hashes, or a hashed container would fail to find a list looked
    // up by a freshly made item.
    EXPECT_EQ(std::hash<MacSidebarItem>{}(MacSidebarItem::list(id)),
              std::hash<MacSidebarItem>{}(MacSidebarItem::list(id)));

    SignHistory a(3), b(3);
    a.back = b.back = {1, 2};
    EXPECT_EQ(std::hash<SignHistory>{}(a), std::hash<SignHistory>{}(b));
    // The forward signs take part in equality, so two histories that show the same sign can still
    // differ.
    b.forward = {4};
    EXPECT_NE(a, b);
}

TEST(MacNavigator, OpenRevealAndSidebarRule) {
    MacNavigator nav;
    EXPECT_EQ(nav.sidebar(), MacSidebarItem::dictionary());
    EXPECT_EQ(nav.depth(), 0);
    EXPECT_FALSE(nav.history().current);
    EXPECT_FALSE(nav.showsBestMatch());

    nav.open(AppRoute::topic("x"));
    EXPECT_EQ(nav.pagePath(), (Path{AppRoute::topic("x")}));
    nav.open(AppRoute::sign(7));
    EXPECT_EQ(nav.history().current, 7);
    EXPECT_EQ(nav.depth(), 1);

    // Leaving a place drops its pages and its shown sign. Practice does not browse signs, so the
    // sign opened next becomes a page and the history stays empty.
    nav.setSidebar(MacSidebarItem::practice());
    EXPECT_EQ(nav.depth(), 0);
    EXPECT_FALSE(nav.history().current);
    nav.open(AppRoute::sign(7));
    EXPECT_EQ(nav.pagePath(), (Path{AppRoute::sign(7)}));
    EXPECT_FALSE(nav.history().current);

    // The challenge cannot show a sign beside a list, so revealing one moves to the dictionary.
    // Changing place also removes both pages set here.
    nav.setSidebar(MacSidebarItem::challenge());
    nav.setPagePath({AppRoute::topics(), AppRoute::recent()});
    nav.reveal(AppRoute::sign(5));
    EXPECT_EQ(nav.sidebar(), MacSidebarItem::dictionary());
    EXPECT_TRUE(nav.pagePath().empty());
    // The dictionary still had 7 open: the revealed sign follows it.
    EXPECT_EQ(nav.history().back, (std::vector<std::int64_t>{7}));
    EXPECT_EQ(nav.history().current, 5);

    // Recent browses signs, so the reveal stays in this place and keeps its page. Following 5 from
    // back {1}, current 2, forward {3} moves 2 to the end of back and drops 3.
    nav.setSidebar(MacSidebarItem::recent());
    SignHistory h;
    h.back = {1};
    h.current = 2;
    h.forward = {3};
    nav.setHistory(h);
    nav.setPagePath({AppRoute::topics()});
    nav.reveal(AppRoute::sign(5));
    EXPECT_EQ(nav.sidebar(), MacSidebarItem::recent());
    EXPECT_EQ(nav.history().back, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(nav.history().current, 5);
    EXPECT_TRUE(nav.history().forward.empty());
    EXPECT_EQ(nav.depth(), 1);

    auto history = count(&nav, &MacNavigator::historyChanged);
    // Sign 5 is already the current one. Revealing it again must neither add it to the way back
    // nor notify.
    nav.reveal(AppRoute::sign(5));
    EXPECT_EQ(*history, 0);
}

TEST(MacNavigator, TheDictionaryKeepsItsSignsWhileAnotherPlaceIsShown) {
    MacNavigator nav;
    SignHistory left(2);
    left.back = {1};
    left.forward = {3};
    nav.setHistory(left);
    nav.setSearchTerm("grandmother");
    auto history = count(&nav, &MacNavigator::historyChanged);
    nav.setSidebar(MacSidebarItem::today());
    EXPECT_FALSE(nav.history().current);
    // Today already left the history empty, so this move changes an empty history into an empty
    // one and adds nothing to the count checked below.
    nav.setSidebar(MacSidebarItem::recent());
    nav.setHistory(SignHistory(9));
    nav.setSidebar(MacSidebarItem::dictionary());
    EXPECT_EQ(nav.history(), left);
    // The term belongs to the navigator and not to a place, so it survives each change of sidebar
    // item.
    EXPECT_EQ(nav.searchTerm(), "grandmother");
    EXPECT_EQ(*history, 3);  // emptied, the recent sign, the dictionary's back
    // Only the dictionary keeps what was left: the other places start afresh.
    nav.setSidebar(MacSidebarItem::recent());
    // Recent was left with sign 9 showing, and it is gone on return.
    EXPECT_FALSE(nav.history().current);
    // What the dictionary shows when it is left is what comes back, not what it first had.
    nav.setSidebar(MacSidebarItem::dictionary());
    nav.setHistory(SignHistory(4));
    nav.setSidebar(MacSidebarItem::practice());
    nav.setSidebar(MacSidebarItem::dictionary());
    EXPECT_EQ(nav.history(), SignHistory(4));
}

TEST(MacNavigator, RevealPlacesAndFilters) {
    MacNavigator nav;
    nav.setSearchTerm("hello");
    // A group is stored as its number with a dot added, so 3 becomes "3.". The reveal also clears
    // the search term, as the sign list is now chosen by the filter.
    nav.reveal(AppRoute::handshapeGroup("3"));
    EXPECT_EQ(nav.filters().handshape, "3.");
    EXPECT_EQ(nav.searchTerm(), "");
    nav.reveal(AppRoute::topics());
    EXPECT_EQ(nav.filters().handshape, "3.");  // term and filters stay
    // The new filter replaces the whole set instead of joining it, which is why the handshape is
    // gone afterwards.
    nav.reveal(AppRoute::location("04"));
    EXPECT_EQ(nav.filters().locationCode, "04");
    EXPECT_FALSE(nav.filters().handshape);
    // A search works the other way round from a filter route: it sets the term and clears the
    // filters.
    nav.reveal(AppRoute::search("kia ora"));
    EXPECT_EQ(nav.searchTerm(), "kia ora");
    EXPECT_TRUE(nav.filters().isEmpty());
    nav.reveal(AppRoute::topic("Food"));
    EXPECT_EQ(nav.filters().topic, "Food");
    nav.reveal(AppRoute::saved());
    EXPECT_EQ(nav.sidebar(), MacSidebarItem::favourites());
    const auto id = Uuid::random();
    nav.reveal(AppRoute::list(id));
    EXPECT_EQ(nav.sidebar(), MacSidebarItem::list(id));
    nav.reveal(AppRoute::challenge());
    EXPECT_EQ(nav.sidebar(), MacSidebarItem::challenge());
    EXPECT_FALSE(nav.showsBestMatch());

    // Revealing within the dictionary keeps pages and history, and notifies in order.
    nav.reveal(AppRoute::sign(9));
    nav.setPagePath({AppRoute::topics()});
    // The recorders are connected after the pages and the sign are in place, so the list holds
    // only what the next two calls cause.
    std::vector<std::string> order;
    QObject::connect(&nav, &MacNavigator::sidebarChanged, [&] { order.push_back("sidebar"); });
    QObject::connect(&nav, &MacNavigator::pagePathChanged, [&] { order.push_back("pages"); });
    QObject::connect(&nav, &MacNavigator::historyChanged, [&] { order.push_back("history"); });
    nav.reveal(AppRoute::search("x"));
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(nav.depth(), 1);
    // Leaving the dictionary clears its page and its sign, so all three signals fire, once each
    // and in this order. Listeners may rely on hearing of the place before its contents.
    nav.setSidebar(MacSidebarItem::recent());
    EXPECT_EQ(order, (std::vector<std::string>{"sidebar", "pages", "history"}));
}

TEST(MacNavigator, RevealTableFromABrowsingPlace) {
    using korvala::data::SearchFilters;
    // The field is a pointer to a member, which lets one helper fill the topic, the handshape or
    // the location code and leave the rest at their defaults.
    auto filtersWith = [](auto field, const char* value) {
        SearchFilters f;
        f.*field = value;
        return f;
    };
    const SearchFilters old = filtersWith(&SearchFilters::topic, "Old");
    const auto id = Uuid::random();
    // These are the two histories a row can end with besides an empty one: sign 2 untouched, or
    // sign 5 followed from it, with 2 as the way back.
    SignHistory kept(2);
    SignHistory followed(5);
    followed.back = {2};
    struct Row {
        AppRoute route;
        MacSidebarItem sidebar;
        std::string term;
        SearchFilters filters;
        int depth;
        SignHistory history;
    };
    // Topic, handshape, location and search routes rewrite the term and the filters; the other
    // routes keep the old ones. The dictionary rows expect an empty history because a new
    // navigator has no sign kept there to bring back.
    const std::vector<Row> rows{
        {AppRoute::sign(5), MacSidebarItem::recent(), "old", old, 1, followed},
        {AppRoute::topic("Food"),
         MacSidebarItem::dictionary(),
         "",
         filtersWith(&SearchFilters::topic, "Food"),
         0,
         {}},
        {AppRoute::handshapeGroup("3"),
         MacSidebarItem::dictionary(),
         "",
         filtersWith(&SearchFilters::handshape, "3."),
         0,
         {}},
        {AppRoute::handshape("1.1.1"),
         MacSidebarItem::dictionary(),
         "",
         filtersWith(&SearchFilters::handshape, "1.1.1"),
         0,
         {}},
        {AppRoute::location("04"),
         MacSidebarItem::dictionary(),
         "",
         filtersWith(&SearchFilters::locationCode, "04"),
         0,
         {}},
        {AppRoute::search("kia ora"), MacSidebarItem::dictionary(), "kia ora", {}, 0, {}},
        {AppRoute::list(id), MacSidebarItem::list(id), "old", old, 0, {}},
        {AppRoute::topics(), MacSidebarItem::dictionary(), "old", old, 0, {}},
        {AppRoute::practice(), MacSidebarItem::practice(), "old", old, 0, {}},
        {AppRoute::saved(), MacSidebarItem::favourites(), "old", old, 0, {}},
        {AppRoute::recent(), MacSidebarItem::recent(), "old", old, 1,
         kept},  // already there: nothing changes
        {AppRoute::challenge(), MacSidebarItem::challenge(), "old", old, 0, {}},
    };
    // Each row gets its own navigator, set to the same recent place with one page, sign 2, an old
    // term and an old filter, so no row depends on the one before.
    for (const auto& r : rows) {
        MacNavigator nav;
        nav.setSidebar(MacSidebarItem::recent());
        nav.setPagePath({AppRoute::topics()});
        nav.setHistory(kept);
        nav.setSearchTerm("old");
        nav.setFilters(old);
        // Connected after the setup, so the page set above is not counted.
        auto pages = count(&nav, &MacNavigator::pagePathChanged);
        nav.reveal(r.route);
        const std::string label = r.route.url();
        EXPECT_EQ(nav.sidebar(), r.sidebar) << label;
        EXPECT_EQ(nav.searchTerm(), r.term) << label;
        EXPECT_EQ(nav.filters(), r.filters) << label;
        EXPECT_EQ(nav.depth(), r.depth) << label;
        EXPECT_EQ(nav.history(), r.history) << label;
        // A final depth of 0 means the topics page was removed, which notifies once. A depth of 1
        // means the place did not change and the page stayed, with no signal.
        EXPECT_EQ(*pages, r.depth == 0 ? 1 : 0) << label;  // reveal never pushes a page
        EXPECT_FALSE(nav.showsBestMatch()) << label;
    }
}

TEST(SignHistory, BackForwardFollowStart) {
    SignHistory h;
    // With no current sign there is nothing to put on the way back, so back stays empty.
    h.follow(4);
    EXPECT_TRUE(h.back.empty());
    EXPECT_EQ(h.current, 4);
    h = SignHistory();
    h.back = {1, 2};
    h.current = 3;
    // Going back moves a sign between the lists: 2 leaves back to become current, and 3 goes to
    // forward. Going forward undoes exactly that.
    h.goBack();
    EXPECT_EQ(h.back, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(h.current, 2);
    EXPECT_EQ(h.forward, (std::vector<std::int64_t>{3}));
    h.goForward();
    EXPECT_EQ(h.back, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(h.current, 3);
    EXPECT_FALSE(h.canGoForward());
    SignHistory empty(8);
    // With an empty back list the call changes nothing, and sign 8 stays current.
    empty.goBack();
    EXPECT_EQ(empty, SignHistory(8));
    // Unlike follow, start forgets the signs before: back {1, 2} and current 3 are replaced by 9
    // alone.
    h.start(9);
    EXPECT_EQ(h, SignHistory(9));
}

TEST(OpenSignIntent, QueuesUntilARouterRegistersThenShowsTheSign) {
    EXPECT_EQ(OpenSignIntent(7).url(), "korvala://sign/7");
    EXPECT_EQ(OpenSignIntent().url(), "korvala://");
    EXPECT_STREQ(OpenSignIntent::title, "Open a sign");
    EXPECT_FALSE(OpenSignIntent::isDiscoverable);
    EXPECT_STREQ(OpenSignIntent::description, "Opens a sign in Korvala.");
    EXPECT_TRUE(OpenSignIntent::openAppWhenRun);
    EXPECT_EQ(OpenSignIntent(-4).url(), "korvala://sign/-4");

    // No router is registered yet, so the sign waits in the queue. The queue is shared through
    // static calls, and the count of 1 relies on nothing else being left in it.
    OpenSignIntent(7).perform();
    OpenSignIntent().perform();  // no id: nothing to show
    EXPECT_EQ(IntentDependencies::pendingCount(), 1u);

    Router router(true);
    router.tabs().setSelectedTab(AppTab::identify);
    router.tabs().setIdentifyPath({AppRoute::handshape("a")});
    // Registering empties the queue into this router, so sign 7 is shown before the next intent
    // runs. With the two intents below, the search path ends as 7, 7, 0; an id of 0 is a real id,
    // unlike an absent one.
    IntentDependencies::registerRouter(&router);
    EXPECT_EQ(IntentDependencies::pendingCount(), 0u);
    OpenSignIntent(7).perform();
    OpenSignIntent(0).perform();
    EXPECT_EQ(router.tabs().selectedTab(), AppTab::search);
    EXPECT_EQ(router.tabs().searchPath(),
              (Path{AppRoute::sign(7), AppRoute::sign(7), AppRoute::sign(0)}));
    EXPECT_EQ(router.tabs().identifyPath().size(), 1u);
    // The registration takes a pointer to a local router, so it has to be withdrawn before that
    // router is destroyed, and here before the next one takes its place.
    IntentDependencies::unregisterRouter(&router);

    Router mac(false);
    mac.mac().setSidebar(MacSidebarItem::challenge());
    mac.mac().setPagePath({AppRoute::practice()});
    IntentDependencies::registerRouter(&mac);
    // The challenge does not browse signs, so the intent moves to the dictionary and the practice
    // page goes. Nothing was shown there before, so the history holds 7 alone.
    OpenSignIntent(7).perform();
    EXPECT_EQ(mac.mac().sidebar(), MacSidebarItem::dictionary());
    EXPECT_TRUE(mac.mac().pagePath().empty());
    EXPECT_EQ(mac.mac().history(), SignHistory(7));

    // On the dictionary with sign 3 shown: the place stays and 3 becomes the way back.
    mac.mac().setHistory(SignHistory(3));
    OpenSignIntent(7).perform();
    EXPECT_EQ(mac.mac().sidebar(), MacSidebarItem::dictionary());
    EXPECT_EQ(mac.mac().history().back, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(mac.mac().history().current, 7);
    EXPECT_TRUE(mac.tabs().searchPath().empty());
    IntentDependencies::unregisterRouter(&mac);
}

}  // namespace

#include "korvala/ui/app/AppDependencies.hpp"

namespace {

TEST(InterfaceEnvironment, DefaultsAndTheSharedEmptyContainer) {
    InterfaceEnvironment env;
    EXPECT_FALSE(env.dictionary);
    EXPECT_FALSE(env.illustrations);
    EXPECT_FALSE(env.userData);
    EXPECT_FALSE(env.recorder);
    EXPECT_FALSE(env.rowRemoval);
    EXPECT_TRUE(env.mediaLoader);
    InterfaceEnvironment other;
    ASSERT_NE(env.queryContainer(), nullptr);
    // Without user data, separate environments hand out the same empty container, so code that
    // queries it needs no null check.
    EXPECT_EQ(env.queryContainer(), other.queryContainer());
    EXPECT_TRUE(env.queryContainer()->favourites().empty());
    EXPECT_TRUE(env.queryContainer()->lists().empty());
}

TEST(DictionaryTask, LoadsOnceTheDictionaryArrivesAndCancelsWhenGone) {
    std::vector<DictionaryTask::Cancelled> tokens;
    // The callback keeps the token of each load it is given, so the test can later see which loads
    // were cancelled.
    DictionaryTask task([&](const auto&, DictionaryTask::Cancelled c) { tokens.push_back(c); });
    task.appear(nullptr);
    EXPECT_EQ(task.loads(), 0);
    // A non-null store without opening a database: the task only compares stores.
    std::shared_ptr<korvala::data::DictionaryStore> store(
        reinterpret_cast<korvala::data::DictionaryStore*>(0x1), [](auto*) {});
    task.update(store);
    EXPECT_EQ(task.loads(), 1);
    // The made-up addresses only have to differ from each other and from null. The empty deleters
    // keep the pointers from being freed, and nothing may read through them.
    std::shared_ptr<korvala::data::DictionaryStore> another(
        reinterpret_cast<korvala::data::DictionaryStore*>(0x2), [](auto*) {});
    // Another store (an installed update) loads again, cancelling the load for the old one.
    task.update(another);
    EXPECT_EQ(task.loads(), 2);
    // The store is the one already loaded, so the count stays at 2.
    task.update(another);
    EXPECT_EQ(task.loads(), 2);
    task.disappear();
    ASSERT_EQ(tokens.size(), 2u);
    // The first token was cancelled when the other store replaced the first, the second by the
    // disappearance.
    EXPECT_TRUE(tokens[0]->load());
    EXPECT_TRUE(tokens[1]->load());
}

}  // namespace
