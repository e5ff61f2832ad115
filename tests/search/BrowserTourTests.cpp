// The screenshot tour of the three-column browser: each middle column beside the sign pane, in
// a splitter as the main window lays them out, over the main dictionary fixture.
#include <gtest/gtest.h>

#include <QSplitter>
#include <QVBoxLayout>

#include "../sign/SignWidgetFixture.hpp"
#include "BrowserApp.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/SignBrowser.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;

// The tour's fixture. Members are built in the order written, after the bases that supply dir,
// store and mainThread: app takes the learner's store, window takes app, and navigator refers into
// window's router, so moving one above what it uses would read an object not yet built.
class BrowserTour : public ::testing::Test, public kt::SignWidgetFixture {
  protected:
    // Shared with app, so what a test records here is what the saved columns show.
    std::shared_ptr<userdata::UserDataStore> saved = userdata::UserDataStore::inMemory();
    std::unique_ptr<AppContext> app = kt::browserApp(dir.path(), store, saved, mainThread);
    WindowContext window{*app, std::make_unique<Router>(false)};
    MacNavigator& navigator = window.router().mac();

    /// The browser and the pane side by side, the toolbar's field above them.
    struct Columns {
        // Owns the widgets below through Qt's parents. The three pointers are borrowed and die
        // with the frame.
        QWidget frame;
        BrowserSearchField* field = nullptr;
        SignBrowser* browser = nullptr;
        SignEntryPane* pane = nullptr;
    };
    // Builds the columns for one sidebar place and shows them. The browser comes before the field,
    // which takes a reference to it. A search term must be set before the call if the column is to
    // start with it.
    std::unique_ptr<Columns> lay(const MacSidebarItem& place) {
        auto columns = std::make_unique<Columns>();
        auto* layout = new QVBoxLayout(&columns->frame);
        auto* splitter = new QSplitter(&columns->frame);
        columns->browser = new SignBrowser(window, place, splitter);
        columns->field = new BrowserSearchField(*columns->browser, &columns->frame);
        columns->pane = new SignEntryPane(
            window.router(), &window.playbackTransport(), &focused,
            [this](std::int64_t id, QWidget* parent) {
                // A copy of the services, so these changes reach this page alone.
                auto views = viewServices();
                views.router = &window.router();
                views.transport = &window.playbackTransport();
                views.browser.isInSignBrowser = true;
                return new SignPage(id, pageServices(), views, parent);
            },
            splitter);
        splitter->addWidget(columns->browser);
        splitter->addWidget(columns->pane);
        // The two add up to the frame's width of 1000. The splitter scales them to the room left
        // by the margins and its handle.
        splitter->setSizes({290, 710});
        layout->addWidget(columns->field, 0, Qt::AlignRight);
        layout->addWidget(splitter, 1);
        columns->frame.resize(1000, 620);
        navigator.setSidebar(place);
        columns->frame.show();
        settle();
        return columns;
    }
    // Replaces the whole history, so a sign opened for an earlier screen leaves nothing behind it.
    void open(std::int64_t sign) {
        SignHistory history;
        history.start(sign);
        navigator.setHistory(history);
        settle();
    }
    // Settles first, so the picture shows finished work. A picture that can't be saved is reported
    // by name and the tour goes on.
    void shoot(Columns& columns, const std::string& name) {
        settle();
        EXPECT_FALSE(kt::saveScreen(columns.frame, name).isEmpty()) << name;
    }
};

TEST_F(BrowserTour, EachColumnBesideASign) {
    // Signs 7, 1 and 13, opened below beside the recent, favourites and list columns, are all put
    // in those places here.
    for (std::int64_t sign : {3, 7, 2})
        saved->recordView(sign);
    saved->toggleFavourite(1);
    saved->toggleFavourite(2);
    auto kai = saved->createList("Kai");
    for (std::int64_t sign : {2, 3, 13})
        saved->add(sign, kai);

    {
        navigator.setSearchTerm("tea");
        auto columns = lay(MacSidebarItem::dictionary());
        ASSERT_TRUE(columns->browser->dictionaryColumn());
        ASSERT_EQ(columns->browser->dictionaryColumn()->results()->rows().rows().size(), 2u);
        open(2);
        ASSERT_TRUE(columns->pane->page());
        EXPECT_EQ(columns->browser->dictionaryColumn()->results()->currentIndex().row(), 0);
        shoot(*columns, "browser-dictionary-beside-sign");

        // Under a dark desktop the rows' texts turn light with it.
        columns->frame.setPalette(kt::darkPalette());
        settle();
        auto* results = columns->browser->dictionaryColumn()->results();
        const QModelIndex second = results->model()->index(1, 0);
        EXPECT_FALSE(results->indexWidget(second));  // painted, not a widget per row
        // The rows are drawn in the scheme of the palette they are shown with.
        QStyleOptionViewItem option;
        // Takes the viewport's palette, which it inherits from the frame, rather than one set by
        // hand.
        option.initFrom(results->viewport());
        EXPECT_EQ(colourScheme(option.palette), ColourScheme::dark);
        const QImage dark = results->viewport()->grab().toImage();
        const QRect row = results->visualRect(second);
        // Counts light pixels in the second row, not the current first one, so a selection colour
        // adds nothing. Lightness runs from 0 to 255, and the row's first 60 pixels are left out.
        int light = 0;
        for (int y = row.top(); y < row.bottom(); ++y)
            for (int x = row.left() + 60; x < row.right(); ++x)
                if (QColor(dark.pixel(x, y)).lightness() > 160)
                    ++light;
        EXPECT_GT(light, 20);  // the gloss in light ink
        shoot(*columns, "browser-dictionary-beside-sign-dark");
    }
    struct Case {
        MacSidebarItem place;
        std::int64_t sign;
        const char* name;
    };
    // The last case names a list that was never created: the column must still be built and sign 3
    // still open beside it.
    const Case cases[] = {
        {MacSidebarItem::recent(), 7, "browser-recent-beside-sign"},
        {MacSidebarItem::favourites(), 1, "browser-favourites-beside-sign"},
        {MacSidebarItem::list(kai.uuid), 13, "browser-list-beside-sign"},
        {MacSidebarItem::list(platform::Uuid::random()), 3, "browser-list-gone-beside-sign"},
    };
    app->sync().refreshAccountStatus();  // no sync folder: the favourites carry the note
    settle();
    for (const auto& c : cases) {
        // Fresh columns for each case, gone before the next is laid out, while the window and its
        // navigator stay.
        auto columns = lay(c.place);
        ASSERT_TRUE(columns->browser->savedColumn()) << c.name;
        open(c.sign);
        EXPECT_TRUE(columns->pane->page()) << c.name;
        if (c.place == MacSidebarItem::favourites()) {
            EXPECT_FALSE(columns->browser->savedColumn()->header()->isHidden());
        }
        shoot(*columns, c.name);
    }
}

}  // namespace
}  // namespace korvala::ui
