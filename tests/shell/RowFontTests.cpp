/*
 * Doubles the font of several list views and checks that a chosen row grows and still paints its
 * texts in full. Each case names a delegate, a function that puts its view on screen, a row and
 * the texts expected there. One loop measures the row, enlarges the font, lets events run, then
 * measures again and searches the recorded drawing for the texts. Standalone views are kept in
 * owned_, while the sidebar belongs to the window manager in windows_.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "ScreenTexts.hpp"
#include "ShellFixture.hpp"
#include "korvala/ui/saved/SavedSignList.hpp"
#include "korvala/ui/search/FilterPickers.hpp"
#include "korvala/ui/search/SignResultsList.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"

namespace korvala::ui {
namespace {

// The id matches the signID of the example sentence built below, and the two glosses are the texts
// the sign rows are expected to paint.
data::SignSummary hello() {
    data::SignSummary sign;
    sign.id = 8;
    sign.gloss = "hello";
    sign.minorGloss = "greeting";
    return sign;
}

class RowFontTest : public testing::ShellFixture {
  protected:
    // Takes the windows down while the fixture's context, which they were built on, still exists.
    // The views in owned_ go later, with the members.
    void TearDown() override { windows_.reset(); }

    // The main window's sidebar: its rows are the places under their section headers.
    QAbstractItemView* sidebar() {
        windows_ = std::make_unique<WindowManager>(
            app(), std::make_unique<Router>(false),
            WindowManager::Setup{{}, testing::OfflineScreens::maker(), {}, nullptr});
        windows_->showMainWindow();
        settle();
        // The list belongs to the main window, so it must not go through own() as well, or it
        // would be deleted twice.
        return windows_->mainWindow().root()->sidebarList();
    }

    std::unique_ptr<WindowManager> windows_;
    std::vector<std::unique_ptr<QWidget>> owned_;
};

TEST_F(RowFontTest, ALargerViewFontGivesTallerRowsWithTheirTextsWhole) {
    struct Case {
        const char* delegate;
        std::function<QAbstractItemView*()> make;  // a view on screen
        int row;
        std::vector<QString> texts;  // painted in that row, each whole
    };
    // Keeps the view until the test object is destroyed, and gives it a fixed size and shows it,
    // since row rectangles and painting need a laid-out view.
    auto own = [this](QAbstractItemView* view) {
        owned_.emplace_back(view);
        view->resize(640, 600);
        view->show();
        return view;
    };
    // Without sentences the sign is row 0 and the footer row 1. With one sentence the example is
    // at row 2. The pair of 8 and "hello" ties the example's signID to the gloss expected in "in
    // hello".
    auto results = [own](bool withExamples) {
        auto* list = new SignResultsList();
        SentenceResults sentences;
        if (withExamples) {
            data::SignExample example;
            example.signID = 8;
            example.displayOrder = 1;
            example.translation = "Hello there.";
            example.tokens = {data::ExampleToken::text("hello"), data::ExampleToken::text("there")};
            sentences = {{example}, {{8, "hello"}}};
        }
        list->setContent({hello()}, QStringLiteral("hello"), std::nullopt, sentences);
        return own(list);
    };
    const std::vector<Case> cases{
        {"SignRowDelegate", [&] { return results(false); }, 0, {"hello", "greeting"}},
        {"ExampleRowDelegate",
         [&] { return results(true); },
         2,
         {"Hello there.", "HELLO THERE", "in hello"}},
        {"SignResultsDelegate (the footer)", [&] { return results(false); }, 1, {"Try NZSL Share"}},
        {"TopicRowDelegate",
         [&] {
             data::Topic animals;
             animals.name = "Animals";
             animals.signCount = 12;
             return own(new TopicPicker(std::nullopt, {animals}));
         },
         0,
         {"Animals", "12"}},
        {"SavedRowDelegate",
         [&] {
             auto* list = new SavedSignList(RowContext{});
             SavedRow row;
             row.signID = 8;
             row.summary = hello();
             list->setRows({row});
             return own(list);
         },
         0,
         {"hello", "greeting"}},
        // "Practice", which the sidebar's capped width still holds whole at twice the size.
        {"the sidebar's delegate", [&] { return sidebar(); }, 3, {}},
    };
    // Views are made here, one per turn, rather than when the table is built. A failed ASSERT
    // leaves the whole test, so later cases then do not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delegate);
        QAbstractItemView* view = c.make();
        settle();
        const QModelIndex index = view->model()->index(c.row, 0);
        ASSERT_TRUE(index.isValid());
        std::vector<QString> texts = c.texts;
        // A case with no texts, the sidebar's, expects whatever the model gives as the row's
        // display text.
        if (texts.empty())
            texts.push_back(index.data(Qt::DisplayRole).toString());
        // Taken before the font changes, as the baseline for the growth check.
        const int before = view->visualRect(index).height();
        int reported = 0;
        QObject::connect(view->itemDelegate(), &QAbstractItemDelegate::sizeHintChanged,
                         [&reported] { ++reported; });

        QFont large = view->font();
        large.setPointSizeF(large.pointSizeF() * 2);
        view->setFont(large);
        settle();

        // The view learns from this signal that its cached row sizes are stale. At least one is
        // asked for, because the number of emissions is not part of the rule.
        EXPECT_GE(reported, 1);
        const QRect row = view->visualRect(index);
        EXPECT_GT(row.height(), before);
        // Matching the full string is what proves a text whole: an elided "Anim…" would not equal
        // "Animals". Only drawing on the viewport counts, and surrounding spaces are ignored.
        const auto drawn = korvala::testing::drawnTexts(*view);
        for (const QString& text : texts) {
            const auto found = std::find_if(drawn.begin(), drawn.end(), [&](const auto& d) {
                return d.widget == view->viewport() && d.text.trimmed() == text;
            });
            // Must stop the test on failure, since the lines below dereference the iterator.
            ASSERT_NE(found, drawn.end()) << text.toStdString() << " is not painted whole";
            // Within its own row, top to bottom.
            EXPECT_GE(found->rect.top(), row.top() - 1) << text.toStdString();
            // One pixel of slack at each edge: a row spanning 40 to 79 accepts text from 39 to 80.
            EXPECT_LE(found->rect.bottom(), row.bottom() + 1) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace korvala::ui
