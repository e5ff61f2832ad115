// The design tokens and the two artwork treatments: ink coverage, inked drawings, the paper
// card, and the sign illustration's box, glyph and ground.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <functional>

#include "Palettes.hpp"
#include "TempDir.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/DiagramArtwork.hpp"
#include "korvala/ui/design/DiagramTile.hpp"
#include "korvala/ui/design/InkArtwork.hpp"
#include "korvala/ui/design/SignIllustration.hpp"

namespace korvala::ui {
namespace {

// The expected values come from stretching each channel around 0.5 by 2.5, clamping, and taking
// one minus the luminance. Grey 128 is 0.502, stretched to 0.505, so its coverage is 0.495; grey
// 51 is 0.2, stretched to -0.25 and clamped to 0, so it is solid ink.
TEST(InkCoverage, ContrastComesBeforeLuminanceBecomesCoverage) {
    struct Case {
        const char* name;
        QRgb pixel;
        double coverage;
    };
    // Pure blue is the row that tells the order of the steps. Its channels are already 0 or 1, so
    // contrast leaves them alone and the luminance 0.0722 gives 0.9278; with luminance taken
    // first, 0.0722 would be stretched below 0 and blue would count as full ink.
    const Case cases[] = {
        {"black stroke", qRgba(0, 0, 0, 255), 1.0},
        {"white ground", qRgba(255, 255, 255, 255), 0.0},
        {"dark grey stroke is solid ink", qRgba(51, 51, 51, 255), 1.0},
        {"light grey tint disappears", qRgba(217, 217, 217, 255), 0.0},
        {"soft edge keeps partial coverage", qRgba(128, 128, 128, 255), 0.495},
        {"transparent ground is ground, not ink", qRgba(0, 0, 0, 0), 0.0},
        {"transparent white is ground too", qRgba(255, 255, 255, 0), 0.0},
        {"half-transparent black is a soft edge", qRgba(0, 0, 0, 128), 0.495},
        {"pure blue is mostly ink", qRgba(0, 0, 255, 255), 0.9278},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(inkCoverage(c.pixel), c.coverage, 0.01);
    }
    // The coverages in the table hold for this contrast only, so a change here means working them
    // out again.
    EXPECT_EQ(InkArtwork::paperContrast, 2.5);
}

TEST(AsInk, PaintsStrokesInTheInkColourAndDropsTheGround) {
    // One pixel for each case: a stroke, an opaque white ground and a ground that is already
    // transparent.
    QImage drawing(3, 1, QImage::Format_ARGB32);
    drawing.setPixel(0, 0, qRgba(0, 0, 0, 255));
    drawing.setPixel(1, 0, qRgba(255, 255, 255, 255));
    drawing.setPixel(2, 0, qRgba(0, 0, 0, 0));
    const QImage deep = asInk(drawing, Design::accentDeep()).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(deep.size(), drawing.size());
    EXPECT_EQ(deep.pixel(0, 0), Design::accentDeep().rgb());
    // Only the alpha of the ground is compared, because the colour of an invisible pixel means
    // nothing.
    EXPECT_EQ(qAlpha(deep.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(deep.pixel(2, 0)), 0);
    // White ink on a dark ground: white strokes, no white box.
    const QImage white = asInk(drawing, Qt::white).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(white.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(qAlpha(white.pixel(1, 0)), 0);
    // A clear ink leaves the space empty but still taken.
    const QImage clear = asInk(drawing, Qt::transparent);
    EXPECT_EQ(clear.size(), drawing.size());
    // The loop includes the black stroke at x = 0, which must vanish too when the ink is clear.
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(qAlpha(clear.pixel(x, 0)), 0);
    // The picture's pixels are never filled in, which does no harm here because only its size is
    // read.
    InkArtwork view(Qt::transparent, QImage(100, 60, QImage::Format_ARGB32));
    EXPECT_EQ(view.sizeHint(), QSize(100, 60));
}

TEST(ArtworkStyle, PutsADrawingOnAWhiteCardInTheLightSchemeOnly) {
    const QRectF content(0, 0, 100, 60);
    const ArtworkStyle light{Design::Radius::artwork, ColourScheme::light};
    // The card reaches 2 beyond the drawing on each side, so 100 by 60 becomes 104 by 64. The
    // card's rectangle is given in the content's own coordinates and therefore starts at -2.
    EXPECT_EQ(light.outerSize(content.size()), QSizeF(104, 64));
    EXPECT_EQ(light.cardRect(content), QRectF(-2, -2, 104, 64));
    const ArtworkStyle dark{Design::Radius::artwork, ColourScheme::dark};
    EXPECT_EQ(dark.outerSize(content.size()), QSizeF(100, 60));
    // A null rectangle is how the style says that there is no card.
    EXPECT_TRUE(dark.cardRect(content).isNull());

    // Drawn: the card is white with rounded corners; in the dark scheme the stroke is light ink.
    QImage drawing(100, 60, QImage::Format_ARGB32);
    drawing.fill(Qt::white);
    // A single black pixel serves as the stroke; it is looked up again on the canvas after
    // painting.
    drawing.setPixel(50, 30, qRgba(0, 0, 0, 255));
    for (const auto& [style, stroke] : {std::pair{light, QColor(Qt::black)},
                                        std::pair{dark, primaryTextColour(ColourScheme::dark)}}) {
        QImage canvas(120, 80, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        // Moved by 10, the content starts at (10, 10) and the card at (8, 8). That puts (9, 40) in
        // the card's margin, (8, 8) in the corner that the rounding cuts away, and the drawing's
        // pixel (50, 30) at (60, 40). The content has the drawing's own size, so that pixel is not
        // blended with its neighbours by scaling.
        style.paint(painter, content.translated(10, 10), drawing);
        // The painter has to let go of the canvas before the next line replaces the image it
        // paints on.
        painter.end();
        canvas = canvas.convertToFormat(QImage::Format_ARGB32);
        const bool isLight = style.scheme == ColourScheme::light;
        EXPECT_EQ(qAlpha(canvas.pixel(9, 40)), isLight ? 255 : 0) << "the card's margin";
        EXPECT_EQ(qAlpha(canvas.pixel(8, 8)), 0) << "a rounded corner";
        EXPECT_EQ(QColor::fromRgba(canvas.pixel(60, 40)).rgb(), stroke.rgb());
    }
}

TEST(DesignTokens, AreFixedValues) {
    EXPECT_EQ(Design::accentPale().name(), "#5cb8cd");
    EXPECT_EQ(Design::accentDeep().name(), "#0e5f73");
    EXPECT_EQ(Design::paper(), QColor(Qt::white));
    // Comparing addresses shows that both calls return a reference to one object, not equal
    // copies.
    EXPECT_EQ(&Design::accentDeep(), &Design::accentDeep()) << "made once and shared";
    EXPECT_EQ(Design::minimumTapTarget, 28);
    const double radii[] = {Design::Radius::artwork,  Design::Radius::paper, Design::Radius::tile,
                            Design::Radius::media,    Design::Radius::inset, Design::Radius::card,
                            Design::Radius::scoreCard};
    // Copied into a vector so that the whole list is compared in order and printed on failure;
    // media and inset share the value 12.
    EXPECT_EQ(std::vector<double>(std::begin(radii), std::end(radii)),
              (std::vector<double>{6, 8, 10, 12, 12, 16, 20}));
    EXPECT_TRUE(Design::Text::headword().bold() ||
                Design::Text::headword().weight() == QFont::DemiBold);
    EXPECT_TRUE(Design::Text::maoriGloss().italic());
    // Only the style hint is checked, since the font family actually found depends on the machine.
    EXPECT_EQ(Design::Text::sense().styleHint(), QFont::Serif);
}

// The glyph is 0.4 of the box's shorter side after scaling: a width of 100 at scale 1.5 gives a
// box of 150 and a glyph of 60, and a box of 120 by 80 gives 32. Without a height the box is
// square; without either side it stays unset and the glyph is 25.6.
TEST(SignIllustration, SizesItsBoxAndPlaceholderGlyphByTheTextScale) {
    using Size = media::IllustrationStore::Size;
    struct Case {
        const char* name;
        std::optional<double> width;
        std::optional<double> height;
        double scale;
        std::optional<double> boxWidth;
        std::optional<double> boxHeight;
        double glyph;
    };
    const Case cases[] = {
        {"width only is square", 100, std::nullopt, 1, 100, 100, 40},
        {"larger text", 100, std::nullopt, 1.5, 150, 150, 60},
        {"width and height", 120, 80, 1, 120, 80, 32},
        {"unconstrained", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, 25.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A view without a width comes from a different constructor, so the table's empty width
        // selects the constructor and is not passed on.
        auto view =
            c.width ? std::make_unique<SignIllustration>(QString("a.png"), Size::full, *c.width,
                                                         c.height, SignIllustration::Ground::paper)
                    : std::make_unique<SignIllustration>(QString("a.png"), Size::full,
                                                         SignIllustration::Ground::paper);
        view->setScale(c.scale);
        EXPECT_EQ(view->boxWidth(), c.boxWidth);
        EXPECT_EQ(view->boxHeight(), c.boxHeight);
        // The sizes are products of fractions that binary floating point cannot hold exactly,
        // hence the small tolerance.
        EXPECT_NEAR(view->placeholderPointSize(), c.glyph, 1e-9);
    }
}

TEST(SignIllustration, ShowsThePlaceholderWithoutANameAStoreOrAFileAndIsEmptyWhileLoading) {
    using Size = media::IllustrationStore::Size;
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "signs");
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    picture.save(QString::fromStdString((dir / "signs" / "hello.png").string()));
    const media::IllustrationStore store(dir / "signs");

    SignIllustration noName(std::nullopt, Size::full, 100, std::nullopt,
                            SignIllustration::Ground::paper);
    // This view has a store but no name; the next one has a name but is never given a store.
    noName.setIllustrations(store);
    EXPECT_EQ(noName.content(), SignIllustration::Content::placeholder);

    SignIllustration noStore(QString("hello.png"), Size::full, 100, std::nullopt,
                             SignIllustration::Ground::paper);
    EXPECT_EQ(noStore.content(), SignIllustration::Content::placeholder);

    SignIllustration noFile(QString("missing.png"), Size::full, 100, std::nullopt,
                            SignIllustration::Ground::paper);
    noFile.setIllustrations(store);
    // Read without running the event loop, so a missing file has to show the placeholder straight
    // away and not pass through the loading state.
    EXPECT_EQ(noFile.content(), SignIllustration::Content::placeholder);

    SignIllustration found(QString("hello.png"), Size::full, 100, std::nullopt,
                           SignIllustration::Ground::paper);
    QEventLoop loop;
    // Connected before the store is set, so that the signal cannot be missed.
    QObject::connect(&found, &SignIllustration::loaded, &loop, &QEventLoop::quit);
    found.setIllustrations(store);
    // No event has been handled since the store was set, so the view must still be waiting for its
    // picture here.
    EXPECT_EQ(found.content(), SignIllustration::Content::loading);
    // Ends the wait after five seconds if the signal never comes, so that the test fails on the
    // content check below and does not hang.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(found.content(), SignIllustration::Content::picture);
    // The picture keeps its own 40 by 40 pixels although the view's box is 100 wide.
    EXPECT_EQ(found.picture().size(), QSize(40, 40));
}

TEST(GroundStyle, CardsPaperInTheLightSchemeOnlyAndInksEverythingElse) {
    using Ground = SignIllustration::Ground;
    struct Case {
        Ground ground;
        ColourScheme scheme;
        bool card;
        bool inked;
    };
    // A drawing has either a card or ink, never both and never neither: in each row one flag is
    // the opposite of the other.
    const Case cases[] = {
        {Ground::paper, ColourScheme::light, true, false},
        {Ground::paper, ColourScheme::dark, false, true},
        {Ground::ink, ColourScheme::light, false, true},
        {Ground::ink, ColourScheme::dark, false, true},
    };
    const QRectF box(10, 10, 100, 60);
    for (const auto& c : cases) {
        const GroundStyle style{c.ground, c.scheme};
        // Folds both enum values into one number, so that a failure can be traced to its row.
        SCOPED_TRACE(static_cast<int>(c.ground) * 2 + static_cast<int>(c.scheme));
        // The box of 100 by 60 at (10, 10) grows by 2 on each side, to 104 by 64 at (8, 8).
        EXPECT_EQ(style.cardRect(box), c.card ? QRectF(8, 8, 104, 64) : QRectF());
        EXPECT_EQ(style.inksContent(), c.inked);
        // The ink colour is answered even for paper in the light scheme, where inksContent() is
        // false.
        EXPECT_EQ(style.ink(), primaryTextColour(c.scheme)) << "the ink is the caller's scheme's";
    }
}

TEST(DiagramArtwork, LoadsItsPictureFromAPathOrAFileURLAndStaysEmptyWithoutOne) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "location diagrams");
    // The spaces in the folder and file names matter: they are what makes the plain path, the
    // escaped URL and the URL as written differ.
    const auto file = dir / "location diagrams" / "01 - in front of body.png";
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    picture.save(QString::fromStdString(file.string()));
    const QString path = QString::fromStdString(file.string());
    struct Case {
        const char* name;
        QString url;
        bool loads;
    };
    const Case cases[] = {
        {"a plain path", path, true},
        {"a file URL with escapes", QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), true},
        {"a file URL as written", QUrl::fromLocalFile(path).toString(), true},
        {"no such file", QUrl::fromLocalFile(path + ".gone").toString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiagramArtwork artwork(c.url, true);
        QEventLoop loop;
        QObject::connect(&artwork, &DiagramArtwork::loaded, &loop, &QEventLoop::quit);
        // Bounds the wait for a case that never signals. The loop is also the timer's receiver, so
        // a timer left over when a load ends early dies with the loop and cannot call into a
        // destroyed object.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        // Asks the view for its state and not whether the signal came, so a picture that was ready
        // before the connection was made still counts as loaded.
        EXPECT_EQ(artwork.isLoaded(), c.loads);
    }
}

// Screens make their tiles again whenever their content changes; a tile for a diagram that was
// shown before must draw it straight away, on paper or as ink, not stand blank until a new load.
TEST(DiagramTile, MadeAgainForAShownDiagramDrawsItAtOnce) {
    testing::TempDir dir;
    const QString path = QString::fromStdString((dir / "handshape.1.1.1.png").string());
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the picture is free to be saved
    // on the next line. The black square covers the centre, where the test looks later.
    QPainter(&picture).fillRect(QRect(10, 10, 20, 20), Qt::black);
    ASSERT_TRUE(picture.save(path));
    {
        // This view lives only inside the braces. Whatever lets the later tiles draw at once must
        // therefore outlast the view that first loaded the picture.
        DiagramArtwork first(QUrl::fromLocalFile(path).toString(), false);
        QEventLoop loop;
        QObject::connect(&first, &DiagramArtwork::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(first.isLoaded());
    }
    // The first view was made with false only, yet both kinds of tile must find their picture
    // ready.
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "on paper");
        DiagramTile tile(QUrl::fromLocalFile(path).toString(), "1.1.1", 3, keyed);
        tile.resize(96, tile.heightForWidth(96));
        ASSERT_TRUE(tile.artworkView());
        // No event loop has run since the tile was made, so a load that finishes later would come
        // too late for this check.
        EXPECT_TRUE(tile.artworkView()->isLoaded());
        // Grabbed before any event is handled: the middle of the diagram area shows the ink.
        const QImage shown = tile.grab().toImage();
        // The layout is asked for the same width the tile was resized to; another width could put
        // the middle of the diagram elsewhere.
        const QPoint middle = tile.layout(96).diagram.center().toPoint();
        // The ground is white, with a grey value of 255, so a tile still blank or showing only
        // paper cannot pass.
        EXPECT_LT(qGray(shown.pixel(middle)), 100) << qGray(shown.pixel(middle));
    }
}

TEST(SignIllustration, HasAPaperCardOnlyOnPaperInTheLightScheme) {
    using Size = media::IllustrationStore::Size;
    SignIllustration paper(std::nullopt, Size::full, 100, std::nullopt,
                           SignIllustration::Ground::paper);
    // The card is measured inside the widget, so the view needs its hinted size first: 100 plus a
    // margin of 2 on each side is 104, and the card fills it from (0, 0).
    paper.resize(paper.sizeHint());
    EXPECT_EQ(paper.sizeHint(), QSize(104, 104));
    EXPECT_EQ(paper.cardRect(), QRectF(0, 0, 104, 104));
    paper.setColourScheme(ColourScheme::dark);
    EXPECT_TRUE(paper.cardRect().isNull());
    SignIllustration ink(std::nullopt, Size::full, 100, std::nullopt,
                         SignIllustration::Ground::ink);
    ink.resize(ink.sizeHint());
    EXPECT_TRUE(ink.cardRect().isNull());
    // On ink there is no card, so the hint is the bare box of 100 by 100 without the margins.
    EXPECT_EQ(ink.sizeHint(), QSize(100, 100));
}

TEST(SignIllustration, TheArtworkViewsTakeTheSchemeOfTheirPalette) {
    // Each view as a screen makes it: under a ground, then the ground switches scheme.
    using Size = media::IllustrationStore::Size;
    using Made = std::function<QWidget*(QWidget*)>;
    using Scheme = std::function<ColourScheme(QWidget*)>;
    // Each row pairs a maker with a reader that casts to the type this maker returns, so the two
    // must be changed together.
    struct Case {
        const char* name;
        Made make;
        Scheme scheme;
    };
    const Case cases[] = {
        {"illustration",
         [](QWidget* p) -> QWidget* {
             return new SignIllustration(std::nullopt, Size::full, SignIllustration::Ground::paper,
                                         p);
         },
         [](QWidget* w) { return static_cast<SignIllustration*>(w)->scheme(); }},
        {"diagram tile",
         [](QWidget* p) -> QWidget* {
             return new DiagramTile(QString("/nowhere/d.png"), "1.1.1", 1, false, 72, p);
         },
         [](QWidget* w) {
             auto* tile = static_cast<DiagramTile*>(w);
             // Runs at every reading of the scheme, so the artwork inside the tile is checked
             // after each palette switch and not only when it is made.
             EXPECT_EQ(tile->artworkView()->scheme(), tile->scheme());
             return tile->scheme();
         }},
        {"diagram artwork",
         [](QWidget* p) -> QWidget* { return new DiagramArtwork("/nowhere/d.png", false, p); },
         [](QWidget* w) { return static_cast<DiagramArtwork*>(w)->scheme(); }},
    };
    for (const Case& c : cases) {
        QWidget dark;
        dark.setPalette(korvala::testing::darkPalette());
        // The parent is dark before the view exists, so no later palette change announces it; the
        // view has to take the scheme up while it is being made. The parent owns the view and
        // deletes it.
        EXPECT_EQ(c.scheme(c.make(&dark)), ColourScheme::dark) << c.name << ": made on dark";

        QWidget ground;
        QWidget* view = c.make(&ground);
        // No palette has been set on this ground, so the check relies on the application's default
        // palette being a light one.
        EXPECT_EQ(c.scheme(view), ColourScheme::light) << c.name;
        ground.setPalette(korvala::testing::darkPalette());
        EXPECT_EQ(c.scheme(view), ColourScheme::dark) << c.name << ": switched to dark";
        // Qt derives the whole palette from this one light button colour, so the text comes out
        // dark and the scheme reads as light again.
        ground.setPalette(QPalette(QColor(246, 245, 244)));
        EXPECT_EQ(c.scheme(view), ColourScheme::light) << c.name << ": back to light";
    }
    // On a dark ground the paper illustration loses its white card.
    QWidget ground;
    // Declared after its parent on purpose: it is destroyed first and leaves the parent's child
    // list. In the opposite order the parent would delete an object that lives on the stack.
    SignIllustration paper(std::nullopt, Size::full, 100, std::nullopt,
                           SignIllustration::Ground::paper, &ground);
    paper.resize(paper.sizeHint());
    EXPECT_FALSE(paper.cardRect().isNull());
    // Only the parent's palette changes; the view is neither resized nor told its scheme directly.
    ground.setPalette(korvala::testing::darkPalette());
    EXPECT_TRUE(paper.cardRect().isNull());
}

TEST(DiagramTile, CountsSignsWithAgreementAndKeepsItsDiagramArea) {
    struct Case {
        std::int64_t count;
        const char* text;
    };
    // Zero takes the plural like 2 and 12; 1 alone is singular.
    for (const Case& c :
         {Case{0, "0 signs"}, Case{1, "1 sign"}, Case{2, "2 signs"}, Case{12, "12 signs"}}) {
        EXPECT_EQ(signCountText(c.count).toStdString(), c.text);
    }
    // The marked phrase is inflected for the number and loses its markup, so "box" becomes
    // "boxes", while the text after it stays as it was.
    EXPECT_EQ(inflected("^[%lld box](inflect: true) left", 3).toStdString(), "3 boxes left");

    DiagramTile withDiagram(QString("/nowhere/diagram.png"), "1.1.1", 1, true);
    DiagramTile without(std::nullopt, "1.1.1", 2, true);
    // A tile without a diagram keeps the same space empty, so titles and counts line up across
    // tiles of equal width.
    EXPECT_EQ(withDiagram.layout(120).diagram, without.layout(120).diagram);
    EXPECT_EQ(without.layout(120).diagram.height(), 72);
    EXPECT_EQ(without.layout(120).diagram.top(), 8);
    EXPECT_EQ(withDiagram.accessibleName().toStdString(), "1.1.1, 1 sign");
    EXPECT_EQ(without.countCaption().toStdString(), "2 signs");

    DiagramTile longTitle(std::nullopt,
                          "a title long enough to need far more than two lines in a narrow tile", 5,
                          false);
    const QStringList lines = longTitle.titleLines(60);
    // Has to stop the test on failure, because the next line reads the second element.
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the ellipsis, which shows that the title was cut short in its last line and not
    // merely wrapped.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
}

}  // namespace
}  // namespace korvala::ui
