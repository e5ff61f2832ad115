// The saved-sign screens as the window builds them for their routes: empty, each shows the
// picture of its dictionary sign in place of a plain symbol.
#include <gtest/gtest.h>

#include <memory>

#include "ShellFixture.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/saved/SavedScreens.hpp"
#include "korvala/ui/shell/RouteDestination.hpp"

namespace korvala::ui {
namespace {

class SavedScreensFactoryTest : public testing::ShellFixture {};

TEST_F(SavedScreensFactoryTest, EmptyScreensShowTheirSignsPicture) {
    WindowContext window{app(), std::make_unique<Router>(false)};
    ScreenFactory factory(window);
    const auto list = userData->createList("Kai");
    app().sync().refreshAccountStatus();  // past "starting": the favourites say they are empty
    settle();
    struct Case {
        AppRoute route;
        EmptyStateScreen screen;
    };
    const Case cases[] = {
        {AppRoute::saved(), EmptyStateScreen::saved},
        {AppRoute::recent(), EmptyStateScreen::recent},
        {AppRoute::list(list.uuid), EmptyStateScreen::emptyList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        std::unique_ptr<Page> page(factory.page(destination(c.route), nullptr));
        ASSERT_TRUE(page);
        settle();
        SavedSignsEmptyState* empty = nullptr;
        if (auto* saved = qobject_cast<SavedScreen*>(page.get()))
            empty = saved->emptyState();
        else if (auto* recent = qobject_cast<RecentScreen*>(page.get()))
            empty = recent->emptyState();
        else if (auto* signs = qobject_cast<SignListScreen*>(page.get()))
            empty = signs->emptyState();
        ASSERT_TRUE(empty);
        ASSERT_EQ(empty->content().picture, c.screen);
        // The picture of the screen's sign stands ready to replace the symbol once loaded.
        EXPECT_TRUE(empty->picture());
    }
}

}  // namespace
}  // namespace korvala::ui
