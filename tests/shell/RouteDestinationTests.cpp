/*
 * Pins the mapping from routes to screens and the two toolbar actions built on a Router. The first
 * test runs a table of routes through destination() and compares every result, field for field,
 * with one built by dest(). The other two tests each make their own Router and an action on it,
 * trigger the action, and read the effect back from the router's depth or its About flag. They
 * share no state, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <QAction>

#include "korvala/ui/shell/RouteDestination.hpp"

namespace korvala::ui {
namespace {

using S = DestinationScreen;

const platform::Uuid listID = *platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

struct Row {
    AppRoute route;
    RouteDestination expected;
};

// The last field is derived, not passed: it is true for signDetail alone, so every other row also
// checks that it stays false.
RouteDestination dest(S screen, bool about, std::optional<std::int64_t> sign = {},
                      std::optional<std::string> text = {},
                      std::optional<platform::Uuid> list = {}) {
    return {screen, sign, std::move(text), list, about, screen == S::signDetail};
}

TEST(RouteDestination, EveryRouteHasItsScreenArgumentAndAboutItem) {
    const std::vector<Row> rows = {
        {AppRoute::sign(3700), dest(S::signDetail, false, 3700)},
        {AppRoute::challenge(), dest(S::dailyChallenge, true)},
        {AppRoute::topics(), dest(S::topics, true)},
        {AppRoute::practice(), dest(S::practice, true)},
        {AppRoute::saved(), dest(S::saved, true)},
        {AppRoute::recent(), dest(S::recent, true)},
        {AppRoute::topic("Animals"), dest(S::topicSigns, false, {}, "Animals")},
        {AppRoute::handshapeGroup("1"), dest(S::handshapeGroup, false, {}, "1")},
        {AppRoute::handshape("1.1.1"), dest(S::handshapeResults, false, {}, "1.1.1")},
        {AppRoute::location("4.1"), dest(S::locationResults, false, {}, "4.1")},
        {AppRoute::search("hello"), dest(S::dictionarySearch, true, {}, "hello")},
        {AppRoute::search(""), dest(S::dictionarySearch, true, {}, "")},
        {AppRoute::list(listID), dest(S::signList, false, {}, {}, listID)},
    };
    // A set, because search appears twice, with text and with an empty string: thirteen rows must
    // give twelve distinct screens. A route that fell back to another's screen would lower the
    // count.
    std::set<S> screens;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route.url());
        EXPECT_EQ(destination(row.route), row.expected);
        screens.insert(destination(row.route).screen);
    }
    EXPECT_EQ(screens.size(), 12u);  // twelve routes, twelve screens: no fallback page
}

TEST(RouteDestination, HomeItemFromTheSecondPageOnAndPopsToTheRoot) {
    Router router(false);
    QObject owner;
    QAction* home = makeHomeAction(router, &owner);
    EXPECT_EQ(home->text(), "Home");
    EXPECT_EQ(home->toolTip(), "Home");
    EXPECT_FALSE(home->isVisible());
    router.open(AppRoute::topics());
    EXPECT_EQ(router.depth(), 1);
    EXPECT_FALSE(home->isVisible());
    router.open(AppRoute::topic("Animals"));
    EXPECT_EQ(router.depth(), 2);
    EXPECT_TRUE(home->isVisible());
    // From depth 2 one trigger must reach 0, not 1, so a plain step back would fail here.
    home->trigger();
    EXPECT_EQ(router.depth(), 0);
    EXPECT_FALSE(home->isVisible());
    for (int depth : {0, 1})
        EXPECT_FALSE(showsHomeItem(depth));
    for (int depth : {2, 3, 9})
        EXPECT_TRUE(showsHomeItem(depth));
}

TEST(RouteDestination, AboutItemRaisesTheFlagOnce) {
    Router router(false);
    QObject owner;
    QAction* about = makeAboutAction(router, &owner);
    EXPECT_EQ(about->text(), "About");
    EXPECT_EQ(about->toolTip(), "About");
    int changes = 0;
    QObject::connect(&router, &Router::isShowingAboutChanged, [&] { ++changes; });
    about->trigger();
    about->trigger();
    EXPECT_TRUE(router.isShowingAbout());
    EXPECT_EQ(changes, 1);
    // Lowering the flag is a change as well. The count runs 1 after the first trigger, still 1
    // after the second, 2 here, and 3 once the action raises the flag again.
    router.setShowingAbout(false);
    about->trigger();
    EXPECT_TRUE(router.isShowingAbout());
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace korvala::ui
