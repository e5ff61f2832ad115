#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "FakeDictionary.hpp"
#include "ItemViewClicks.hpp"
#include "PaintedInk.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/rows/SignRowDelegate.hpp"
#include "korvala/ui/search/SignResultsList.hpp"

using namespace korvala;
using namespace korvala::ui;
using korvala::testing::ClickStyle;
using korvala::testing::doubleClick;
using korvala::testing::example;
using korvala::testing::sign;
using Kind = SignResultsListModel::RowKind;

namespace {

/// Loads on the thread pool arrive through the event loop.
void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

/// `count` signs, each with a thumbnail of its own in a folder of small pictures.
struct Pictures {
    QTemporaryDir folder;
    std::vector<data::SignSummary> signs;
    explicit Pictures(int count) {
        for (int i = 0; i < count; ++i) {
            QImage image(100, 75, QImage::Format_ARGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            const QString name = QStringLiteral("p%1.png").arg(i);
            image.save(folder.filePath(QStringLiteral("50.") + name));
            auto s = sign(
                i + 1, "sign " + std::to_string(i), std::nullopt,
                i % 2 ? std::optional<std::string>("minor " + std::to_string(i)) : std::nullopt);
            s.pictureName = name.toStdString();
            signs.push_back(std::move(s));
        }
    }
    media::IllustrationStore store() const {
        return media::IllustrationStore(folder.path().toStdString());
    }
};

class SignResultsListTest : public ::testing::Test {
  protected:
    RowContext rows(std::optional<media::IllustrationStore> illustrations = std::nullopt) {
        RowContext c;
        c.queryContainer = emptyUserDataContainer();
        c.mainThread = &mainThread;
        c.illustrations = std::move(illustrations);
        return c;
    }
    void show(SignResultsList& list, QSize size = {400, 320}) {
        list.resize(size);
        list.show();
        QCoreApplication::processEvents();
        list.doItemsLayout();
        list.viewport()->repaint();
    }
    int firstRowOf(SignResultsList& list, Kind kind) {
        for (int row = 0; row < list.results().rowCount(); ++row)
            if (list.results().kind(row) == kind)
                return row;
        return -1;
    }
    ManualExecutor mainThread;
};

// A double click must open a result once, whichever way the desktop opens items; before, the
// list opened on the click and again on the activation, pushing the sign page twice.
TEST_F(SignResultsListTest, ARowOpensOnceOnTheStylesActivation) {
    struct Case {
        bool singleClickStyle;
        bool doubleClick;
        int opens;
    };
    for (const auto& c :
         {Case{true, false, 1}, Case{true, true, 1}, Case{false, false, 0}, Case{false, true, 1}}) {
        SignResultsList list;
        ClickStyle style(c.singleClickStyle);
        list.setStyle(&style);
        list.setContent({sign(7, "hello"), sign(8, "tea")}, QStringLiteral("he"), std::nullopt,
                        {{example(8, 1, "Hot tea.")}, {{8, "tea"}}});
        show(list);
        std::vector<AppRoute> opened;
        QObject::connect(&list, &SignResultsList::opened,
                         [&](const AppRoute& route) { opened.push_back(route); });
        for (const Kind kind : {Kind::sign, Kind::example}) {
            opened.clear();
            const QPoint at =
                list.visualRect(list.results().index(firstRowOf(list, kind))).center();
            if (c.doubleClick)
                doubleClick(list.viewport(), at);
            else
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(static_cast<int>(opened.size()), c.opens)
                << c.singleClickStyle << c.doubleClick << static_cast<int>(kind);
            for (const auto& route : opened)
                EXPECT_EQ(route, AppRoute::sign(kind == Kind::sign ? 7 : 8));
        }
        // The keyboard opens the current row once; the header is passed over.
        opened.clear();
        list.setFocus();
        list.setCurrentIndex(list.results().index(firstRowOf(list, Kind::sign) + 1));
        QTest::keyClick(&list, Qt::Key_Down);
        EXPECT_EQ(list.currentIndex().row(), firstRowOf(list, Kind::example));
        QTest::keyClick(&list, Qt::Key_Return);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], AppRoute::sign(8));
        list.setStyle(nullptr);
    }
}

TEST_F(SignResultsListTest, EveryRowHasOneHeightAndResultsReplaceTheRowsInOneStep) {
    SignResultsList list;
    show(list);
    QSignalSpy resets(&list.results(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list.results(), &QAbstractItemModel::rowsInserted);
    std::vector<data::SignSummary> signs;
    for (int i = 0; i < 500; ++i)
        signs.push_back(sign(i + 1, "sign " + std::to_string(i), std::nullopt,
                             i % 3 ? std::optional<std::string>("minor") : std::nullopt));
    list.setContent(signs, QStringLiteral("sig"), QStringLiteral("sign"),
                    {{example(1, 1, "A sign.")}, {{1, "sign 0"}}});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    list.doItemsLayout();
    EXPECT_TRUE(list.uniformItemSizes());
    const int height = list.visualRect(list.results().index(1)).height();
    EXPECT_GE(height, 50);  // the thumbnail and its card fit
    for (int row : {0, 1, 2, 250, 501, 502, list.results().rowCount() - 1})
        EXPECT_EQ(list.visualRect(list.results().index(row)).height(), height) << row;
    // No widget in the list at all: the footer is a painted row too.
    EXPECT_TRUE(list.viewport()->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(list.results().kind(list.results().rowCount() - 1), Kind::footer);
    list.setContent({}, std::nullopt, std::nullopt, {});
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(list.results().rowCount(), 0);
}

// Thumbnails load for the rows painted, not for the whole list, and each loads once.
TEST_F(SignResultsListTest, ThumbnailsLoadForTheRowsOnScreenOnly) {
    Pictures pictures(300);
    SignResultsList list;
    list.setRowContext(rows(pictures.store()));
    list.setContent(pictures.signs, std::nullopt, std::nullopt, {});
    show(list);
    settle();
    list.viewport()->repaint();
    const int onScreen = list.viewport()->height() / list.rowDelegate().rowHeight() + 2;
    const int first = list.thumbnails().loadsStarted();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, onScreen);
    const auto shown = list.thumbnails().thumbnail(QStringLiteral("p0.png"));
    EXPECT_EQ(shown.content, SignIllustration::Content::picture);
    EXPECT_FALSE(shown.shown.isNull());
    list.viewport()->repaint();  // painted again: nothing loads twice
    EXPECT_EQ(list.thumbnails().loadsStarted(), first);
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    list.viewport()->repaint();
    settle();
    EXPECT_EQ(list.thumbnails().thumbnail(QStringLiteral("p299.png")).content,
              SignIllustration::Content::picture);
    EXPECT_LE(list.thumbnails().loadsStarted(), 2 * onScreen);
    korvala::testing::saveScreen(list, "results-list-thumbnails-scrolled");

    // A sign without a picture shows the placeholder and loads nothing; one whose picture is
    // missing shows it once the look-up has found nothing, and is not looked up again.
    const int before = list.thumbnails().loadsStarted();
    EXPECT_EQ(list.thumbnails().thumbnail(std::nullopt).content,
              SignIllustration::Content::placeholder);
    EXPECT_EQ(list.thumbnails().loadsStarted(), before);
    EXPECT_EQ(list.thumbnails().thumbnail(QStringLiteral("gone.png")).content,
              SignIllustration::Content::loading);
    settle();
    EXPECT_EQ(list.thumbnails().thumbnail(QStringLiteral("gone.png")).content,
              SignIllustration::Content::placeholder);
    EXPECT_EQ(list.thumbnails().loadsStarted(), before + 1);
}

TEST_F(SignResultsListTest, RowsAreReadAsOneAndSignRowsDragAsTheirSharedSign) {
    SignResultsList list;
    auto hello = sign(7, "hello", std::nullopt, "hi; greetings");
    hello.maoriGloss = "kia ora";
    list.setContent({hello, sign(8, "tea")}, QStringLiteral("helo"), QStringLiteral("hello"),
                    {{example(8, 1, "Hot tea."), example(9, 1, "Gone.")}, {{8, "tea"}}});
    auto& model = list.results();
    auto text = [&](int row) { return model.index(row).data(Qt::AccessibleTextRole).toString(); };
    ASSERT_EQ(model.kind(1), Kind::sign);
    EXPECT_EQ(text(1), QStringLiteral("hello, hi; greetings"));  // never the Māori gloss
    EXPECT_EQ(text(2), QStringLiteral("tea"));
    EXPECT_EQ(text(0), QStringLiteral("No signs for “helo”. Showing results for “hello”"));
    const int firstExample = firstRowOf(list, Kind::example);
    EXPECT_EQ(text(firstExample), QStringLiteral("Hot tea., in tea"));
    EXPECT_EQ(text(firstExample + 1), QStringLiteral("Gone."));  // no gloss known for sign 9

    // The notice and the header are neither selected nor dragged; the footer, a link, is
    // chosen as a row is.
    EXPECT_EQ(text(model.rowCount() - 1),
              QStringLiteral("Not found what you're looking for? Try NZSL Share"));
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto flags = model.flags(model.index(row));
        const Kind kind = model.kind(row);
        EXPECT_EQ(bool(flags & Qt::ItemIsSelectable),
                  kind == Kind::sign || kind == Kind::example || kind == Kind::footer)
            << row;
        EXPECT_EQ(bool(flags & Qt::ItemIsDragEnabled), kind == Kind::sign) << row;
    }
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(1)}));
    auto* shared = dynamic_cast<SignMimeData*>(drag.get());
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->formats(), (QStringList{"image/png", "text/uri-list", "text/plain"}));
    EXPECT_EQ(shared->sign(), SharedSign(hello));
    EXPECT_EQ(model.mimeData({model.index(0)}), nullptr);

    // The accessibility tree reads each row by the model's text.
    show(list);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(view);
    QStringList names;
    for (int i = 0; i < view->childCount(); ++i)
        if (auto* child = view->child(i))
            names << child->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(QStringLiteral("hello, hi; greetings")))
        << names.join('|').toStdString();
}

// A screen reader's Press on a row does what a click does: a sign or an example opens its
// sign, the footer opens the community's site for the term; Toggle only selects.
class OpenedLinks : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(SignResultsListTest, EachRowOpensThroughItsActionOnTheBus) {
    using korvala::testing::doRowAction;
    using korvala::testing::rowActions;
    SignResultsList list;
    list.setContent({sign(7, "hello"), sign(8, "tea")}, QStringLiteral(" helo "),
                    QStringLiteral("hello"), {{example(8, 1, "Hot tea.")}, {{8, "tea"}}});
    show(list);
    std::vector<AppRoute> opened;
    QObject::connect(&list, &SignResultsList::opened,
                     [&](const AppRoute& route) { opened.push_back(route); });
    OpenedLinks links;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    const int footer = list.results().rowCount() - 1;
    const struct {
        int row;
        std::optional<AppRoute> route;
        bool link;
    } cases[] = {
        {firstRowOf(list, Kind::sign) + 1, AppRoute::sign(8), false},
        {firstRowOf(list, Kind::example), AppRoute::sign(8), false},
        {footer, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        opened.clear();
        links.urls.clear();
        const QStringList actions = rowActions(list, c.row);
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.front(), QAccessibleActionInterface::pressAction());  // the default
        ASSERT_TRUE(doRowAction(list, c.row, QAccessibleActionInterface::toggleAction()));
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(list.selectionModel()->isSelected(list.results().index(c.row)));
        ASSERT_TRUE(doRowAction(list, c.row, QAccessibleActionInterface::pressAction()));
        EXPECT_EQ(list.currentIndex().row(), c.row);
        ASSERT_EQ(opened.size(), c.route ? 1u : 0u);
        if (c.route) {
            EXPECT_EQ(opened[0], *c.route);
        }
        ASSERT_EQ(links.urls.size(), c.link ? 1u : 0u);
        if (c.link) {
            EXPECT_EQ(links.urls[0], NZSLShareLink::searchURL(QStringLiteral("helo")));
        }
    }
    // The notice is read, never opened.
    EXPECT_TRUE(rowActions(list, 0).isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST_F(SignResultsListTest, TheMenuKeyOpensTheCurrentSignsMenu) {
    SignResultsList list;
    list.setRowContext(rows());
    list.setContent({sign(7, "hello"), sign(8, "tea")}, std::nullopt, std::nullopt, {});
    show(list);
    list.setCurrentIndex(list.results().index(1));
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1),
                          list.mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(&list, &key);
    ASSERT_TRUE(list.openMenu());
    EXPECT_TRUE(list.openMenu()->copyLinkAction());
    EXPECT_EQ(list.currentIndex().row(), 1);
    list.openMenu()->close();
    QCoreApplication::processEvents();

    // A row without a sign (here: none at all) opens no menu.
    SignResultsList bare;
    bare.setContent({sign(7, "hello")}, std::nullopt, std::nullopt, {});
    show(bare);
    bare.setCurrentIndex(bare.results().index(0));
    QCoreApplication::sendEvent(&bare, &key);
    EXPECT_FALSE(bare.openMenu());
}

// The picture of the list: every row on screen painted with its texts, in ink that reads on its
// ground (light text on dark, dark text on light), and every sign row with its thumbnail drawn.
TEST_F(SignResultsListTest, RowsArePaintedWithTheirTextsAndThumbnails) {
    Pictures pictures(4);
    std::vector<data::SignSummary> signs = pictures.signs;
    signs[0].gloss = "a gloss long enough that the row has to wrap it onto a second line of text";
    signs.push_back(sign(90, "no picture", std::nullopt, "placeholder"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        SignResultsList list;
        if (dark)
            list.setPalette(korvala::testing::darkPalette());
        list.setRowContext(rows(pictures.store()));
        list.setContent(signs, QStringLiteral("helo"), QStringLiteral("hello"),
                        {{example(1, 1, "Hot tea."), example(2, 1, "A dog.")}, {{1, "tea"}}});
        show(list, {400, 640});
        settle();
        const int selected = 2;
        list.setCurrentIndex(list.results().index(selected));
        list.viewport()->repaint();
        korvala::testing::saveScreen(list, dark ? "results-list-dark" : "results-list-light");

        const QImage picture = list.viewport()->grab().toImage();
        int painted = 0;
        for (int row = 0; row < list.results().rowCount(); ++row) {
            const QRect rect = list.visualRect(list.results().index(row));
            if (!picture.rect().contains(rect))
                continue;
            SCOPED_TRACE(row);
            ++painted;
            const QColor ground = korvala::testing::groundOf(picture, rect);
            const QRect texts(SignRowDelegate::textLeading(rect), rect.top(),
                              rect.right() - SignRowDelegate::textLeading(rect), rect.height());
            const QRect whole = rect.adjusted(0, 0, 0, -2);  // above the separator
            const QRect textArea =
                list.results().kind(row) == Kind::sign ? texts.adjusted(0, 0, 0, -2) : whole;
            EXPECT_GT(korvala::testing::inkIn(picture, textArea, ground), 30);
            if (row != selected) {
                const int ink = korvala::testing::inkLightnessIn(picture, textArea, ground);
                if (dark) {
                    EXPECT_GT(ink, ground.lightness());
                } else {
                    EXPECT_LT(ink, ground.lightness());
                }
            }
            if (list.results().kind(row) != Kind::sign)
                continue;
            const QRect box = SignRowDelegate::thumbnailRect(rect).toAlignedRect();
            // A flat picture inked for a dark ground can come out close to the ground: any step
            // shows it.
            EXPECT_GT(korvala::testing::inkIn(picture, box, ground, 2), box.width())
                << "the thumbnail box is empty";
            const auto id = list.results().index(row).data(RowSignIDRole).toLongLong();
            if (!dark && id >= 1 && id <= 4) {
                const QColor fill = QColor::fromHsv(int((id - 1) * 37 % 360), 160, 200);
                EXPECT_GT(korvala::testing::pixelsNear(picture, box, fill), box.width())
                    << "sign " << id << "'s own picture is not drawn";
            }
        }
        EXPECT_GE(painted, int(signs.size()));
    }
}

// On a dark ground a thumbnail has no paper card: on the selected row, its drawing and the
// placeholder's hand stand 3:1 from the selection's fill, not white on the accent.
TEST_F(SignResultsListTest, TheSelectedRowsThumbnailStandsOutOfTheSelection) {
    QTemporaryDir folder;
    QImage drawing(100, 75, QImage::Format_ARGB32);
    drawing.fill(Qt::white);
    {
        QPainter painter(&drawing);
        painter.setPen(QPen(Qt::black, 8));
        painter.drawLine(20, 10, 80, 65);
        painter.drawLine(80, 10, 20, 65);
    }
    drawing.save(folder.filePath(QStringLiteral("50.line.png")));
    auto drawn = sign(1, "drawn", std::nullopt, "minor");
    drawn.pictureName = "line.png";
    const std::vector<data::SignSummary> signs{drawn, sign(2, "no picture", std::nullopt, "none")};
    SignResultsList list;
    list.setPalette(korvala::testing::darkPalette());
    list.setRowContext(rows(media::IllustrationStore(folder.path().toStdString())));
    list.setContent(signs, QStringLiteral("d"), QStringLiteral("d"), {});
    show(list);
    settle();
    const QColor selection = list.palette().color(QPalette::Active, QPalette::Highlight);
    for (int row = 0; row < list.results().rowCount(); ++row) {
        if (list.results().kind(row) != Kind::sign)
            continue;
        SCOPED_TRACE(row);
        list.setCurrentIndex(list.results().index(row));
        list.viewport()->repaint();
        const QImage picture = list.viewport()->grab().toImage();
        const QRect rect = list.visualRect(list.results().index(row));
        const QRect box = SignRowDelegate::thumbnailRect(rect).toAlignedRect();
        double best = 1;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                best = std::max(best, contrastRatio(picture.pixelColor(x, y), selection));
        EXPECT_GE(best, minimumNonTextContrast);
        if (row == 0)
            korvala::testing::saveScreen(list, "results-list-selected-dark");
    }
}

}  // namespace

#include "SignResultsListTests.moc"
