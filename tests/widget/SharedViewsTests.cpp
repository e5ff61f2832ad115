// The shared small views: flow layout line breaking and sizes, returnSubmits, the share link,
// the failed-to-open view and revealing in the browser.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>

#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/design/FailedToOpenView.hpp"
#include "korvala/ui/design/FlowLayout.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/design/ReturnSubmits.hpp"
#include "korvala/ui/design/RevealInBrowser.hpp"
#include "korvala/ui/design/SectionLabel.hpp"

namespace korvala::ui {
namespace {

// Checks the shared interface pieces without showing a window. The flow layout is tested first
// through its static functions, which turn plain sizes into lines, a total size and corner points,
// and then as a real layout on a widget. The remaining tests build the small views or call the
// helper functions directly and read back texts, colours, tool tips and returned pointers.
// Expected values are worked out from the spacing and sizes given in each test.
std::vector<std::vector<int>> lineIndices(const std::vector<FlowLayout::Row>& rows) {
    std::vector<std::vector<int>> out;
    for (const auto& row : rows)
        out.push_back(row.indices);
    return out;
}

// Gives all views one height, so that only their widths decide where lines break.
std::vector<QSizeF> widths(std::initializer_list<double> ws, double h = 20) {
    std::vector<QSizeF> sizes;
    for (double w : ws)
        sizes.emplace_back(w, h);
    return sizes;
}

TEST(FlowLayout, BreaksLinesOnlyWhenAViewWouldPassTheWidth) {
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        double maxWidth;
        std::vector<std::vector<int>> lines;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // With a spacing of 6, two views of 40 take 86 and a third would need 132, so it moves down.
    // Two of 47 take 47 + 6 + 47 = 100 and stay, since only passing the width breaks a line. A
    // view wider than the whole line still gets a line of its own, with no empty line before it.
    const Case cases[] = {
        {"third starts a new line", widths({40, 40, 40}), 100, {{0, 1}, {2}}},
        {"ending exactly at the width stays", widths({47, 47}), 100, {{0, 1}}},
        {"a wide first view stands alone", widths({150, 10}), 100, {{0}, {1}}},
        {"no views", {}, 100, {}},
        {"unspecified width of 10", widths({8, 12, 12}), 10, {{0}, {1}, {2}}},
        {"unlimited width", widths({400, 400, 400}), inf, {{0, 1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineIndices(FlowLayout::rows(c.sizes, c.maxWidth, 6)), c.lines);
    }
}

TEST(FlowLayout, AnswersTheProposedWidthAndTheLinesHeights) {
    const std::vector<QSizeF> sizes{{60, 20}, {60, 30}};
    // The two views need 60 + 6 + 60 = 126, so they stand on two lines of 20 + 6 + 30 = 56. The
    // width answered is the proposed 100, not the 60 the lines really use.
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, 100, 6, 6), QSizeF(100, 56));
    EXPECT_EQ(FlowLayout::sizeThatFits({}, 100, 6, 6), QSizeF(100, 0));
    // With no width proposed, the answer falls back to 10.
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, std::nullopt, 6, 6).width(), 10);
    const double inf = std::numeric_limits<double>::infinity();
    const QSizeF unlimited = FlowLayout::sizeThatFits(sizes, inf, 6, 6);
    EXPECT_EQ(unlimited.width(), inf);
    // With unlimited width both views share one line, which is as high as the taller of them.
    EXPECT_EQ(unlimited.height(), 30);

    // Lines of heights 20 and 30: the 20-high view in the 30-high line sits 5 points down.
    const std::vector<QSizeF> mixed{{60, 20}, {60, 20}, {30, 30}};
    // The second view would end at 126, past the width of 100, so it starts a line at y = 10 + 20
    // + 6 = 36. The third fits beside it, 60 + 6 + 30 = 96, and starts at x = 10 + 60 + 6 = 76.
    const auto corners = FlowLayout::placements(mixed, QRectF(10, 10, 100, 200), 6, 6);
    EXPECT_EQ(corners[0], QPointF(10, 10));
    EXPECT_EQ(corners[1], QPointF(10, 36 + 5));
    EXPECT_EQ(corners[2], QPointF(76, 36));

    QWidget host;
    auto* layout = new FlowLayout(6, 6, &host);
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(40, 20);
        layout->addWidget(chip);
    }
    // Two chips fill the first line with 86 of 100 and the third goes below: 20 + 6 + 20 = 46.
    EXPECT_EQ(layout->heightForWidth(100), 46);
    EXPECT_EQ(layout->itemSpacing(), 6);
}

TEST(ReturnSubmits, JoinsTheLinesAndSubmitsOnce) {
    struct Case {
        const char* name;
        QString text;
        // Empty when the text has no line break, which is different from a joined text that
        // happens to be empty.
        std::optional<QString> joined;
    };
    // A run of breaks counts as one and becomes a single space, as the two CRLF pairs show. Spaces
    // already in the text are kept, so a space before a break gives two. A lone break gives an
    // empty text, not the absence of a result.
    const Case cases[] = {
        {"two lines", "hello\nworld", QString("hello world")},
        {"a single line break", "\n", QString("")},
        {"a blank line between CRLF pairs", "hello\r\n\r\nworld", QString("hello world")},
        {"a space at a line's end stays", "line \nnext", QString("line  next")},
        {"other breaks",
         QString("a") + QChar(0x2028) + "b" + QChar(0x0085) + "c" + QChar(0x000B) + "d",
         QString("a b c d")},
        {"no break", "just one line", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joiningLineBreaks(c.text), c.joined);
    }

    QPlainTextEdit field;
    int submissions = 0;
    returnSubmits(&field, [&] { ++submissions; });
    field.setPlainText("kia ora");
    // Changing the text does not submit by itself; it takes a line break.
    EXPECT_EQ(submissions, 0);
    field.setPlainText("kia ora\nkoutou");
    // The joined text is put back into the field, and that second change must not count as another
    // submission.
    EXPECT_EQ(submissions, 1);
    EXPECT_EQ(field.toPlainText().toStdString(), "kia ora koutou");
}

TEST(NZSLShareLink, SearchesForTheTermAsItIs) {
    struct Case {
        QString term;
        const char* url;
    };
    // Characters with a meaning in a query, such as & and #, are escaped so that they stay part of
    // the term. The letter ī becomes its two UTF-8 bytes, C4 and AB.
    const Case cases[] = {
        {"kia ora", "https://nzslshare.nz/search?term=kia%20ora"},
        {"", "https://nzslshare.nz/search?term="},
        {"a&b=c#d", "https://nzslshare.nz/search?term=a%26b%3Dc%23d"},
        {"tī", "https://nzslshare.nz/search?term=t%C4%AB"},
    };
    for (const auto& c : cases) {
        const auto url = NZSLShareLink::searchURL(c.term, "nzslshare.nz");
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.url);
    }
    // A host with spaces gives no URL at all rather than a broken one.
    EXPECT_FALSE(NZSLShareLink::searchURL("x", "not a host").has_value());
    EXPECT_EQ(NZSLShareLink::siteHost().toStdString(), "nzslshare.nz");
    NZSLShareFooter footer("kia ora");
    ASSERT_NE(footer.link()->button(), nullptr);
    EXPECT_EQ(footer.link()->button()->text().toStdString(), "Try NZSL Share");
    EXPECT_EQ(footer.link()->button()->accessibleDescription().toStdString(),
              "Opens nzslshare.nz in your browser");
}

TEST(NZSLShareLink, RedrawsItsIconWhenThePaletteChanges) {
    // The icon is the only part drawn from a colour rather than a palette role, so a
    // switch to dark at run time must reach it.
    const auto inkOf = [](const QAbstractButton& button) {
        const QImage image = button.icon().pixmap(QSize(32, 32)).toImage();
        // Takes the first nearly opaque pixel, row by row, and so passes over the faint pixels at
        // the edges of the drawing. The colour stays invalid if there is none, which the assertion
        // below catches.
        QColor ink;
        for (int y = 0; y < image.height() && !ink.isValid(); ++y)
            for (int x = 0; x < image.width() && !ink.isValid(); ++x)
                if (image.pixelColor(x, y).alpha() > 200)
                    ink = image.pixelColor(x, y);
        return ink;
    };
    NZSLShareLink link("kia ora");
    // One link goes through both colours, so the second round proves that an icon already drawn is
    // drawn again.
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green)}) {
        QPalette palette = link.palette();
        palette.setColor(QPalette::Link, colour);
        link.setPalette(palette);
        const QColor ink = inkOf(*link.button());
        ASSERT_TRUE(ink.isValid());
        // rgb() leaves the alpha out, so a pixel that is not fully opaque can still match.
        EXPECT_EQ(ink.rgb(), colour.rgb());
    }
}

TEST(SmallViews, ShowTheirTextsVerbatim) {
    FailedToOpenView empty("");
    EXPECT_EQ(empty.titleLabel()->text().toStdString(), "The dictionary could not be opened");
    EXPECT_TRUE(empty.descriptionLabel()->text().isEmpty());
    FailedToOpenView failed("No dictionary is installed at /x/nzsl.db. Open the app once first.");
    EXPECT_EQ(failed.descriptionLabel()->text().toStdString(),
              "No dictionary is installed at /x/nzsl.db. Open the app once first.");
    // The label has no parent, so the test takes ownership of it.
    std::unique_ptr<QLabel> label(sectionLabel("Examples"));
    EXPECT_EQ(label->text().toStdString(), "EXAMPLES");
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    PlatformEditButton edit;
    // The button asks for no room in a layout here.
    EXPECT_EQ(edit.sizeHint(), QSize(0, 0));
}

TEST(RevealInBrowser, LeavesTheViewUntouchedOutsideTheDesktopRoot) {
    QWidget parent;
    auto* diagram = new QLabel("1.1.1", &parent);
    const AppRoute route = AppRoute::handshape("1.1.1");
    // With the default environment the very same pointer comes back, so the diagram can be passed
    // in again below.
    EXPECT_EQ(revealInBrowser(diagram, route, "Show every sign with handshape 1.1.1", nullptr, {}),
              diagram);
    QWidget* button = revealInBrowser(diagram, route, "Show every sign with handshape 1.1.1",
                                      nullptr, {.revealsInBrowser = true});
    ASSERT_NE(button, diagram);
    EXPECT_EQ(button->toolTip().toStdString(), "Show every sign with handshape 1.1.1");
    // The cast relies on the assertion above: a result other than the diagram is the button that
    // wraps it.
    EXPECT_EQ(static_cast<RevealInBrowserButton*>(button)->route(), route);
}

TEST(RevealInBrowser, TakesItsSwitchFromTheInterfaceEnvironment) {
    // Both values are off unless a desktop root view turns them on.
    InterfaceEnvironment environment;
    EXPECT_FALSE(environment.revealsInBrowser);
    EXPECT_FALSE(environment.isInSignBrowser);
    EXPECT_EQ(environment.browser(), BrowserEnvironment{});

    QWidget parent;
    auto* diagram = new QLabel("01 - in front of body", &parent);
    const AppRoute route = AppRoute::location("01 - in front of body");
    EXPECT_EQ(revealInBrowser(diagram, route, "help", nullptr, environment.browser()), diagram);
    environment.isInSignBrowser = true;
    // The values are ordered as revealing first, then being in the sign browser. The second alone
    // does not turn the diagram into a button.
    EXPECT_EQ(environment.browser(), (BrowserEnvironment{false, true}));
    EXPECT_EQ(revealInBrowser(diagram, route, "help", nullptr, environment.browser()), diagram);
    environment.revealsInBrowser = true;
    // browser() gives the switches as they stand at the call, so the change just made takes
    // effect.
    EXPECT_NE(revealInBrowser(diagram, route, "help", nullptr, environment.browser()), diagram);
}

}  // namespace
}  // namespace korvala::ui
