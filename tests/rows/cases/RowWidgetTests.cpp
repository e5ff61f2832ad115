/*
 * Drives the widgets of a sign row, its menus, its drag data and its share card, mostly over an
 * in-memory store. Work meant for the main thread waits in a ManualExecutor, so a test changes the
 * store, calls runPending() and only then reads what other widgets show. Painting is checked on
 * grabbed or rendered images, by counting pixels or reading single ones, and some of those images
 * are also written to the folder of the screen tour. Menus are checked by the texts of their
 * actions and by triggering those actions directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "PaintedInk.hpp"
#include "Palettes.hpp"
#include "RowsFixtures.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/rows/AddToListMenu.hpp"
#include "korvala/ui/rows/FavouriteButton.hpp"
#include "korvala/ui/rows/ShareCard.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/rows/SignRow.hpp"
#include "korvala/ui/rows/SignShareMenu.hpp"
#include "korvala/ui/threads/Executor.hpp"

using namespace korvala;
using namespace korvala::ui;

namespace {

// A row context over a store (or none) on a manual main thread.
struct Rows {
    // Contexts hand out plain pointers to the store and the executor, so a Rows has to outlive
    // every widget built from it. The tests declare it first for that reason.
    std::unique_ptr<userdata::UserDataStore> store = korvala::testing::memoryStore();
    ManualExecutor mainThread;
    RowContext context(bool withStore = true) {
        RowContext c;
        c.userData = withStore ? store.get() : nullptr;
        // Without a store userData is null, but queryContainer still points to a container, an
        // empty one, so queries have something to read.
        c.queryContainer = withStore ? store.get() : emptyUserDataContainer();
        c.mainThread = &mainThread;
        return c;
    }
};

// Arguments left out stay absent rather than becoming empty strings, and a row treats an absent
// minor gloss as no label at all.
data::SignSummary summary(std::int64_t id, std::string gloss,
                          std::optional<std::string> minor = std::nullopt,
                          std::optional<std::string> maori = std::nullopt,
                          std::optional<std::string> picture = std::nullopt) {
    data::SignSummary s;
    s.id = id;
    s.gloss = std::move(gloss);
    s.minorGloss = std::move(minor);
    s.maoriGloss = std::move(maori);
    s.pictureName = std::move(picture);
    return s;
}

// The menu's entries as text, a separator as "-".
std::vector<QString> entries(const QMenu& menu) {
    std::vector<QString> out;
    // Texts are taken raw, so an ampersand that is doubled for the menu is seen doubled here too.
    for (const QAction* action : menu.actions())
        out.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Illustrations drawn at test time: a full picture and its thumbnail for "tree.png".
struct Pictures {
    // The folder and its pictures are deleted with this object, so it must live until the last
    // illustration has loaded from it.
    QTemporaryDir folder;
    Pictures() {
        for (const auto& [name, side] :
             std::vector<std::pair<QString, int>>{{"tree.png", 400}, {"50.tree.png", 100}}) {
            // Both pictures are four to three: 400 by 300 for the full one and 100 by 75 for the
            // thumbnail.
            QImage image(side, side * 3 / 4, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // The painting test of SignRow looks for this same green, so the two must be changed
            // together. In the full picture the crown spans 100 to 300 across and 20 to 200 down.
            p.setBrush(QColor(40, 120, 60));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(side * 0.25, side * 0.05, side * 0.5, side * 0.45));
            p.setBrush(QColor(110, 70, 30));
            p.drawRect(QRectF(side * 0.45, side * 0.45, side * 0.1, side * 0.25));
            p.end();
            image.save(folder.filePath(name));
        }
    }
    media::IllustrationStore store() const {
        return media::IllustrationStore(folder.path().toStdString());
    }
};

// The share card as it is handed over, beside the screens of the tour.
void saveCard(const QImage& card, const QString& name) {
    // QImage::save() does not create folders, so the path is made first.
    QDir().mkpath(korvala::testing::screensFolder());
    EXPECT_TRUE(card.save(korvala::testing::screensFolder() + "/" + name + ".png", "PNG"));
}

}  // namespace

TEST(FavouriteButton, TwoButtonsOfOneSignFollowTheStoreAndOnlyTheClickedOneGivesFeedback) {
    Rows rows;
    FavouriteButton here(7, rows.context());
    FavouriteButton there(7, rows.context());
    QSignalSpy hereFeedback(&here.model(), &FavouriteButtonModel::feedback);
    QSignalSpy thereFeedback(&there.model(), &FavouriteButtonModel::feedback);
    EXPECT_EQ(here.text(), "Save");
    EXPECT_EQ(here.toolTip(), "Save this sign");
    EXPECT_EQ(here.accessibleName(), "Save this sign");
    here.click();
    // The click stores the favourite; running the waiting work is what brings the new look to both
    // buttons.
    rows.mainThread.runPending();
    EXPECT_EQ(here.text(), "Saved");
    EXPECT_EQ(there.text(), "Saved");
    EXPECT_EQ(there.toolTip(), "Remove from saved");
    EXPECT_EQ(hereFeedback.size(), 1);
    EXPECT_EQ(thereFeedback.size(), 0);
    // The bounce belongs to the click and not to the change of look, so the second button changes
    // its text without bouncing.
    EXPECT_EQ(here.bounces(), 1);
    EXPECT_EQ(there.bounces(), 0);
    there.click();
    rows.mainThread.runPending();
    EXPECT_EQ(here.text(), "Save");
    // The first button went back to "Save" but was not clicked this time, so its count stays at 1.
    EXPECT_EQ(hereFeedback.size(), 1);
    ASSERT_EQ(thereFeedback.size(), 1);
    EXPECT_EQ(thereFeedback.at(0).at(0).value<SensoryFeedback>(), SensoryFeedback::lightImpact);
}

// The icon alone must say whether the sign is saved: an outline before, a filled ribbon after, in
// the ink of a light and of a dark desktop.
TEST(FavouriteButton, SavedAndUnsavedLookApartOnALightAndADarkDesktop) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        Rows rows;
        // The palette is changed after construction, so the icon has to follow a later palette
        // change and not just the colours it started with.
        FavouriteButton button(7, rows.context());
        if (dark)
            button.setPalette(korvala::testing::darkPalette());
        const QImage unsaved = button.icon().pixmap(24).toImage();
        const auto outline = korvala::testing::inkedPixels(button.icon(), 24).size();
        korvala::testing::saveScreen(button,
                                     dark ? "favourite-unsaved-dark" : "favourite-unsaved-light");
        button.click();
        rows.mainThread.runPending();
        // Without the saved state the comparisons below would set two outlines against each other,
        // so the test stops here.
        ASSERT_EQ(button.text(), "Saved");
        const QImage saved = button.icon().pixmap(24).toImage();
        EXPECT_NE(saved, unsaved);
        // The filled ribbon must ink over a quarter more pixels than the outline: for an outline
        // of 80 pixels, more than 100.
        const auto filled = korvala::testing::inkedPixels(button.icon(), 24).size();
        EXPECT_GT(filled, outline * 5 / 4) << "filled " << filled << ", outline " << outline;
        // The middle of the ribbon: empty in the outline, inked in the filled one.
        EXPECT_LT(unsaved.pixelColor(12, 10).alpha(), 60);
        EXPECT_GT(saved.pixelColor(12, 10).alpha(), 200);
        // The bound is set on the worst pixel of each case: on a dark desktop even the darkest ink
        // must be lighter than 150, and on a light one even the lightest must be darker than 110.
        const auto [lightest, darkest] = korvala::testing::inkLightness(button.icon());
        if (dark)
            EXPECT_GT(darkest, 150);
        else
            EXPECT_LT(lightest, 110);
        korvala::testing::saveScreen(button,
                                     dark ? "favourite-saved-dark" : "favourite-saved-light");
    }
}

TEST(FavouriteButton, WithoutAStoreItIsDisabled) {
    Rows rows;
    FavouriteButton button(7, rows.context(false));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.text(), "Save");
    // A disabled button ignores clicks by itself, so the action is triggered directly to test the
    // toggle behind it.
    button.toggle().action()->trigger();
    EXPECT_EQ(button.bounces(), 0);
}

TEST(FavouriteButton, AFailedSaveDoesNotBounceAndSaysWhyInTheWindow) {
    Rows rows;
    QWidget window;
    // The window owns the button and deletes it when it goes out of scope.
    auto* button = new FavouriteButton(7, rows.context(), &window);
    window.show();
    QApplication::setActiveWindow(&window);
    korvala::testing::fillTheDisk(*rows.store);
    // The box has to be shown without blocking: if it waited for an answer inside the click, the
    // test would never get any further.
    button->click();
    rows.mainThread.runPending();
    EXPECT_EQ(button->bounces(), 0);
    EXPECT_EQ(button->text(), "Save");
    QMessageBox* told = nullptr;
    // The button does not hand out its message box, so it is searched for among the application's
    // windows. Hidden boxes are passed over.
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            told = box;
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text(), "The sign was not saved: the disk is full.");
    saveCard(told->grab().toImage(), "favourite-not-saved-light");
    told->setPalette(korvala::testing::darkPalette());
    saveCard(told->grab().toImage(), "favourite-not-saved-dark");
    // Closed here so that a later search for a visible box cannot find this one.
    told->close();
}

TEST(AddToListMenu, FollowsTheListsAndAddsTheChosenOne) {
    Rows rows;
    AddToListMenu menu(7, rows.context());
    EXPECT_EQ(menu.title(), "Add to a list");
    // With no lists the menu is not empty: it holds one disabled entry that says what to do.
    EXPECT_EQ(entries(menu), std::vector<QString>{"Create a list in Saved first"});
    EXPECT_FALSE(menu.actions().at(0)->isEnabled());

    rows.store->createList("Animals");
    rows.store->createList("Tom & Jerry");
    rows.mainThread.runPending();
    // Newest first, and the ampersand is doubled because a menu takes a single one as the mark of
    // a shortcut letter.
    EXPECT_EQ(entries(menu), (std::vector<QString>{"Tom && Jerry", "Animals"}));
    menu.actions().at(1)->trigger();
    rows.mainThread.runPending();
    // The action is looked up again by its position rather than kept from before, so the test does
    // not depend on the menu reusing its actions after a change.
    EXPECT_FALSE(menu.actions().at(1)->isEnabled());
    EXPECT_TRUE(menu.actions().at(0)->isEnabled());
    // Actions and entries share their positions: index 1 is Animals in both.
    EXPECT_TRUE(AddToListContent::holds(menu.entries().at(1).list, 7));

    // Here the menu's own action is disabled, so the submenu cannot be opened from a parent menu.
    AddToListMenu none(7, rows.context(false));
    EXPECT_FALSE(none.menuAction()->isEnabled());
}

TEST(SignContextMenu, EntriesWithAndWithoutARemoval) {
    Rows rows;
    const std::vector<QString> common{"Save", "Add to a list",     "-", "Share", "Copy Link",
                                      "-",    "Open in New Window"};
    SignContextMenu plain(summary(7, "hello"), rows.context());
    EXPECT_EQ(entries(plain), common);
    EXPECT_EQ(plain.removalAction(), nullptr);

    for (const char* title : {"Remove from Recent", "Remove from List"}) {
        int removed = 0;
        auto context = rows.context();
        // The callback counts through a reference, so the counter is declared before the menu that
        // may call it.
        context.removal = RowRemoval{title, [&] { ++removed; }};
        SignContextMenu menu(summary(7, "hello"), context);
        // A removal adds a separator and its title at the end: seven entries become nine, and the
        // first seven keep their places.
        auto expected = common;
        expected.push_back("-");
        expected.push_back(title);
        EXPECT_EQ(entries(menu), expected);
        menu.removalAction()->trigger();
        EXPECT_EQ(removed, 1);
        EXPECT_TRUE(menu.removalAction()->property("destructive").toBool());
    }
}

TEST(SignContextMenu, ActsOnTheRowsSign) {
    Rows rows;
    std::vector<std::int64_t> opened;
    auto context = rows.context();
    context.openSignWindow = [&](std::int64_t id) { opened.push_back(id); };
    SignContextMenu menu(summary(12, "tree"), context);
    menu.copyLinkAction()->trigger();
    // Read back from the system clipboard, as another program would see it: the link has to be
    // there both as text and as a URL.
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->text().toStdString(), SharedSign::publicURL(12));
    ASSERT_EQ(clip->urls().size(), 1);
    EXPECT_EQ(clip->urls().at(0).toString().toStdString(), SharedSign::publicURL(12));
    menu.openInNewWindowAction()->trigger();
    EXPECT_EQ(opened, std::vector<std::int64_t>{12});
    menu.favourite().action()->trigger();
    // The store is asked directly, so no waiting work has to run first; the write is done by the
    // time trigger() returns.
    EXPECT_TRUE(rows.store->isFavourite(12));
}

TEST(SignMimeData, DragFormatsComeInOrderAndTheCardIsDrawnOnlyWhenAskedFor) {
    SignMimeData drag(SharedSign(5, "tree", std::nullopt, std::nullopt), DraggedSign::dragForms(),
                      std::nullopt);
    EXPECT_EQ(drag.formats(), (QStringList{"image/png", "text/uri-list", "text/plain"}));
    EXPECT_EQ(drag.urls().at(0).toString().toStdString(), SharedSign::publicURL(5));
    EXPECT_EQ(drag.text().toStdString(), SharedSign(5, "tree", {}, {}).plainText());
    // Listing the formats and reading the link and text must not draw the card. The count goes up
    // only once the picture's bytes are asked for.
    EXPECT_EQ(drag.cardsRendered(), 0);
    const QByteArray png = drag.data("image/png");
    EXPECT_EQ(drag.cardsRendered(), 1);
    // The width is the picture area of 880 pixels plus a margin of 48 on each side.
    EXPECT_EQ(QImage::fromData(png, "PNG").width(), 976);

    SignMimeData share(SharedSign(5, "tree", std::nullopt, std::nullopt), SharedSign::shareForms(),
                       std::nullopt);
    EXPECT_EQ(share.formats(), (QStringList{"text/uri-list", "image/png", "text/plain"}));
}

TEST(ShareCard, WithoutAPictureTheCardIsGreyAroundAPureWhiteArea) {
    // Converted to a format without transparency, so that each pixel can be compared with an
    // opaque qRgb() value.
    const QImage card =
        ShareCard::render(SharedSign(5, "tree", "r\xC4\x81kau", std::nullopt), std::nullopt)
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(card.width(), 976);
    const QRgb grey = qRgb(245, 245, 245);
    // The points lie on the margin, some right at the edge of the area: column 47 and row 47 are
    // the last before it starts at 48, and column 929 is past its last column, 927.
    for (const QPoint p : {QPoint(0, 0), QPoint(975, 0), QPoint(47, 300), QPoint(929, 300),
                           QPoint(500, 47), QPoint(0, card.height() - 1)})
        EXPECT_EQ(card.pixel(p), grey) << p.x() << "," << p.y();
    // The area is 880 x 660 pixels from (48, 48), its corners rounded by 24 pixels.
    int notWhite = 0;
    for (int y = 48; y < 48 + 660; ++y)
        for (int x = 48; x < 48 + 880; ++x) {
            // The corner blocks are 24 pixels wide and high: 48 + 24 = 72 and 928 - 24 = 904
            // across, 708 - 24 = 684 down. They are skipped whole, because the curve inside them
            // mixes white with grey.
            const bool inCorner = (x < 72 || x >= 904) && (y < 72 || y >= 684);
            if (!inCorner && card.pixel(x, y) != qRgb(255, 255, 255))
                ++notWhite;
        }
    EXPECT_EQ(notWhite, 0);
    EXPECT_EQ(card.pixel(48, 48), grey);  // outside the rounded corner

    // Without a Māori gloss the card has to shrink instead of leaving a gap.
    const QImage single =
        ShareCard::render(SharedSign(5, "tree", std::nullopt, std::nullopt), std::nullopt);
    EXPECT_LT(single.height(), card.height());  // one headword line fewer
    saveCard(card, "share-card");
}

TEST(ShareCard, APictureIsDrawnInsideTheArea) {
    Pictures pictures;
    const QImage card = ShareCard::render(
        SharedSign(5, "tree", std::nullopt, std::string("tree.png")), pictures.store());
    EXPECT_EQ(card.width(), 976);
    // Column 488 is the middle of the card's 976 pixels. The same point is read again below for a
    // picture that does not exist, where it must stay white.
    EXPECT_NE(card.pixel(488, 200), qRgb(255, 255, 255));  // the tree's crown
    const QImage missing = ShareCard::render(
        SharedSign(5, "tree", std::nullopt, std::string("gone.png")), pictures.store());
    EXPECT_EQ(missing.pixel(488, 200), qRgb(255, 255, 255));
    saveCard(card, "share-card-picture");
}

TEST(SignShareMenu, CopiesAndSavesUnderAFileNameThatCanBeWritten) {
    SignShareMenu menu(SharedSign(5, "yes/no", std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(entries(menu), (std::vector<QString>{"Copy Link", "Copy Text", "Copy Picture",
                                                   "Save Picture\u2026"}));
    menu.copyTextToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), menu.sign().plainText());
    menu.copyPictureToClipboard();
    // Only the picture is offered, with no link or text beside it that a receiver could paste
    // instead.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"image/png"});

    QTemporaryDir folder;
    QString suggested;
    // Stands in for the file dialog, so the test runs without a user. It notes the suggested name
    // and answers with a full path in the temporary folder.
    menu.setAskFile([&](QWidget*, const QString& name) {
        suggested = name;
        return folder.filePath(name);
    });
    EXPECT_TRUE(menu.savePicture());
    EXPECT_EQ(suggested, "yesno.png");
    EXPECT_EQ(QImage(folder.filePath("yesno.png")).width(), 976);
    // The saved picture must be the only file, so nothing temporary may be left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"yesno.png"});
    // With no path in the answer nothing is saved, and savePicture() reports false.
    menu.setAskFile([](QWidget*, const QString&) { return QString(); });
    EXPECT_FALSE(menu.savePicture());
}

TEST(SignRow, ShowsTheGlossAndOnlyAPresentMinorGloss) {
    Rows rows;
    SignRow both(summary(1, "Save", "keep", "tiaki"), rows.context());
    SignRow one(summary(2, "tree", std::nullopt, "r\xC4\x81kau"), rows.context());
    EXPECT_EQ(both.glossLabel()->text(), "Save");  // a text key of the interface, shown as is
    ASSERT_NE(both.minorGlossLabel(), nullptr);
    EXPECT_EQ(both.minorGlossLabel()->text(), "keep");
    EXPECT_LT(both.minorGlossLabel()->font().pointSizeF(), both.glossLabel()->font().pointSizeF());
    EXPECT_EQ(both.accessibleName(), "Save, keep");
    // An absent minor gloss makes no label at all, not an empty one, and it adds no comma to the
    // accessible name.
    EXPECT_EQ(one.minorGlossLabel(), nullptr);
    EXPECT_EQ(one.accessibleName(), "tree");  // the Māori gloss is never shown in the row
    EXPECT_EQ(one.illustration()->boxWidth(), 60);
    EXPECT_EQ(one.illustration()->boxHeight(), 46);

    // makeDragData() returns a plain pointer that belongs to the caller here, so it is wrapped at
    // once.
    auto drag = std::unique_ptr<SignMimeData>(one.makeDragData());
    EXPECT_EQ(drag->formats(), (QStringList{"image/png", "text/uri-list", "text/plain"}));
    // The drag carries the Māori gloss although the row does not show it, and it leaves the minor
    // gloss out.
    EXPECT_EQ(drag->sign(), SharedSign(2, "tree", std::string("r\xC4\x81kau"), std::nullopt));
}

// A row shows its gloss in ink that reads on its ground and its thumbnail drawn: the tree's
// leaves in the picture row; a light gloss and an inked thumbnail with no white card on a dark
// ground.
TEST(SignRow, IsPaintedWithItsGlossAndThumbnail) {
    Rows rows;
    Pictures pictures;
    auto context = rows.context();
    context.illustrations = pictures.store();
    const QColor leaves(40, 120, 60);
    // Takes the widget that is grabbed and the row inside it separately, because the dark row is
    // painted on a parent that supplies the ground.
    auto checkPainted = [&](QWidget& shown, SignRow& row, bool dark, bool picture) {
        const QImage image = shown.grab().toImage();
        // The ground colour is read from the image itself, so the checks do not assume what colour
        // the platform paints.
        const QColor ground = korvala::testing::groundOf(image, image.rect());
        // A label's geometry is relative to its row, so the row's position is added to find it in
        // the grabbed image.
        const QRect gloss = row.glossLabel()->geometry().translated(row.pos());
        EXPECT_GT(korvala::testing::inkIn(image, gloss, ground), 30) << "no gloss painted";
        const int ink = korvala::testing::inkLightnessIn(image, gloss, ground);
        if (dark) {
            EXPECT_GT(ink, ground.lightness());
        } else {
            EXPECT_LT(ink, ground.lightness());
        }
        if (!picture)
            return;
        const QRect box = row.illustration()->geometry().translated(row.pos());
        // The ink has to outnumber the box's width in pixels: for a box 60 wide, more than 60, so
        // a single thin line across it is not enough.
        EXPECT_GT(korvala::testing::inkIn(image, box, ground), box.width()) << "no thumbnail";
        // The picture's green is looked for on the light ground only; on the dark one it is enough
        // that the thumbnail has ink.
        if (!dark) {
            EXPECT_GT(korvala::testing::pixelsNear(image, box, leaves, 30), 20)
                << "the picture's own colours are not drawn";
        }
    };
    for (const auto& [sign, name] : std::vector<std::pair<data::SignSummary, std::string>>{
             {summary(1, "tree", "plant", "r\xC4\x81kau", "tree.png"), "sign-row-picture"},
             {summary(2, "hello", std::nullopt, "kia ora"), "sign-row-no-picture"}}) {
        SCOPED_TRACE(name);
        SignRow row(sign, context);
        // No layout sizes a row that stands alone, so it gets a width of 360 and the height it
        // asks for at that point.
        row.resize(360, row.sizeHint().height());
        // The picture arrives later, through the event loop. wait() runs that loop and returns as
        // soon as the signal comes, with 30 seconds as the limit, and only a row with a picture
        // waits.
        QSignalSpy loaded(row.illustration(), &SignIllustration::loaded);
        if (sign.pictureName) {
            EXPECT_TRUE(loaded.wait(30000));
        }
        korvala::testing::saveScreen(row, name);
        checkPainted(row, row, false, sign.pictureName.has_value());
    }

    QWidget ground;
    // Lets the parent paint its dark background behind the row, which gives the checks a dark
    // ground to measure against.
    ground.setAutoFillBackground(true);
    ground.setPalette(korvala::testing::darkPalette());
    // The parent owns this row, so it is not deleted by hand.
    auto* dark =
        new SignRow(summary(1, "tree", "plant", "r\xC4\x81kau", "tree.png"), context, &ground);
    QSignalSpy loaded(dark->illustration(), &SignIllustration::loaded);
    EXPECT_TRUE(loaded.wait(30000));
    EXPECT_EQ(dark->glossLabel()->palette().color(QPalette::WindowText),
              primaryTextColour(ColourScheme::dark));
    EXPECT_EQ(dark->minorGlossLabel()->palette().color(QPalette::WindowText),
              secondaryTextColour(ColourScheme::dark));
    // An empty rectangle means that no card is laid behind the picture on a dark ground.
    EXPECT_TRUE(dark->illustration()->cardRect().isEmpty());
    dark->resize(360, dark->sizeHint().height());
    // The parent is cut to the row's size, so the grabbed image shows the row and nothing around
    // it.
    ground.resize(dark->size());
    korvala::testing::saveScreen(ground, "sign-row-dark");
    checkPainted(ground, *dark, true, true);

    rows.store->createList("Animals");
    rows.store->createList("Everyday words");
    rows.mainThread.runPending();
    // Set before the menu is built from the context, so the picture of the menu includes the
    // removal entry.
    context.removal = RowRemoval{"Remove from Recent", [] {}};
    SignContextMenu menu(summary(1, "tree"), context);
    korvala::testing::saveScreen(menu, "sign-context-menu");
    const QImage shown = menu.grab().toImage();
    // The bound grows with the menu: nine actions, separators included, need more than 180 inked
    // pixels.
    EXPECT_GT(korvala::testing::inkIn(shown, shown.rect(),
                                      korvala::testing::groundOf(shown, shown.rect())),
              menu.actions().size() * 20)
        << "the menu's entries are not painted";
}
