#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "DictionaryFixtures.hpp"
#include "PaintedContrast.hpp"
#include "Palettes.hpp"
#include "ScreenTexts.hpp"
#include "ScreenTour.hpp"
#include "ShellTestContext.hpp"
#include "TempDir.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/FocusRing.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/shell/WelcomeView.hpp"
#include "korvala/ui/sign/widgets/SignHero.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;
using Kind = data::SignVideo::Kind;

data::Sign makeSign(std::int64_t id, std::string gloss, std::optional<std::string> maori,
                    std::optional<std::string> picture) {
    data::Sign sign;
    sign.id = id;
    sign.gloss = std::move(gloss);
    sign.maoriGloss = std::move(maori);
    sign.pictureName = std::move(picture);
    return sign;
}

// The sign the fake reads give, the plan's caption, and whether the sign has a main video.
struct Shown {
    // Left empty, there is neither a plan nor a sign to read, which leads to the waving hand.
    std::optional<data::Sign> sign;
    std::optional<std::string> caption;
    std::optional<std::string> clip;
};

// Refers to the rig's `shown` instead of copying it, so a test can replace the sign and call
// `load()` again on the same view.
class FixedSources final : public WelcomeSources {
  public:
    explicit FixedSources(const Shown& shown) : shown_(shown) {}
    std::optional<daily::SignOfTheDayPlan> cachedPlan() override {
        if (!shown_.sign)
            return std::nullopt;
        // A caption travels as the occasion of the plan; without one the reason is rotation, which
        // has no caption.
        auto reason = shown_.caption ? daily::SignChoiceReason::occasion(*shown_.caption)
                                     : daily::SignChoiceReason::rotation();
        return daily::SignOfTheDayPlan{{}, shown_.sign->id, reason};
    }
    std::optional<data::Sign> sign(std::int64_t id) override {
        // Only the shown sign exists here. With none set, the lookup of the fallback sign fails as
        // well.
        if (shown_.sign && shown_.sign->id == id)
            return shown_.sign;
        return std::nullopt;
    }
    std::vector<data::SignVideo> videos(std::int64_t id) override {
        // An empty list, not an error, is how a sign without a clip looks to the loader.
        if (!shown_.clip)
            return {};
        data::SignVideo v;
        v.signID = id;
        v.kind = Kind::main();
        v.url = *shown_.clip;
        return {v};
    }

  private:
    const Shown& shown_;
};

// A stand-in for the looping player: a grey frame that remembers how it was asked for.
class FakePlayer final : public QLabel {
  public:
    // The parameters hide the members of the same name, so inside the brackets of the initialisers
    // `url` and `options` mean the arguments. These have been moved from by the time the body
    // runs, so it must not read them.
    FakePlayer(std::string url, LoopingVideoPlayer::Options options, QWidget* parent)
        : QLabel(parent), url(std::move(url)), options(std::move(options)) {
        setStyleSheet(QStringLiteral("background: #c8c8c8;"));
        setAlignment(Qt::AlignCenter);
        setText(QStringLiteral("clip"));
    }
    std::string url;
    LoopingVideoPlayer::Options options;
};

// Members are destroyed in reverse order: the window context before the application context it was
// built on, and that before the executor and the folder holding its files. Views made by the rig
// capture it, so a test must declare its view after the rig.
struct ViewRig {
    kt::TempDir dir;
    ManualExecutor mainThread;
    Shown shown;
    std::vector<std::string> prepared;
    std::unique_ptr<AppContext> app;
    std::unique_ptr<WindowContext> window;

    ViewRig() {
        auto services = kt::requiredShellServices(dir.path());
        services.dictionary = kt::openFixtureStore(dir / "dictionary");
        // The shipped sample illustrations, when the build has made them.
        services.illustrations =
            media::IllustrationStore::bundledInHostApp(KORVALA_BUILD_SHARE_DIR);
        app = std::make_unique<AppContext>(std::move(services), mainThread, 0);
        window = std::make_unique<WindowContext>(*app, std::make_unique<Router>(false));
        window->router().mac().setSidebar(MacSidebarItem::today());
    }

    // Returns the page already loaded and drawn. Running the executor applies the load, and
    // processing events afterwards lets the new widgets take their places, so `shown` must be set
    // beforehand.
    std::unique_ptr<WelcomeView> makeView() {
        WelcomeView::Services services;
        services.sources = [this](auto) { return std::make_unique<FixedSources>(shown); };
        services.makePlayer = [](const std::string& url, LoopingVideoPlayer::Options options,
                                 QWidget* parent) -> QWidget* {
            // The fake is allocated without an owner of its own; its Qt parent deletes it.
            return new FakePlayer(url, std::move(options), parent);
        };
        services.prepareClip = [this](const std::string& url) { prepared.push_back(url); };
        auto view = std::make_unique<WelcomeView>(*window, std::move(services));
        view->resize(760, 560);
        view->show();
        mainThread.runPending();
        QApplication::processEvents();
        return view;
    }
    std::vector<AppRoute> path() { return window->router().mac().pagePath(); }
};

const std::string teaClip = "https://media.example.test/tea.mp4";

TEST(WelcomeView, HeroShowsTheWordsBesideTheKeyedClipAndOpensTheSign) {
    ViewRig rig;
    rig.shown = {makeSign(WelcomeModel::fallbackSignID, "tea", "tī", "tea-2.png"), "Matariki",
                 teaClip};
    auto view = rig.makeView();
    view->resize(900, 560);  // room for the clip past the column
    QApplication::processEvents();
    EXPECT_EQ(view->title(), "Sign of the Day");
    ASSERT_EQ(view->model().layout(), WelcomeModel::Layout::hero);
    ASSERT_NE(view->hero(), nullptr);
    EXPECT_EQ(view->illustration(), nullptr);
    // `FakePlayer` has no `Q_OBJECT` of its own, so `qobject_cast` cannot be used to recognise it.
    auto* player = dynamic_cast<FakePlayer*>(view->heroClip());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->url, teaClip);
    EXPECT_TRUE(player->options.keyed);
    EXPECT_FALSE(player->options.tapToSlow);
    EXPECT_EQ(player->options.transport, nullptr);
    EXPECT_EQ(rig.prepared, std::vector<std::string>{teaClip});
    // In the hero, gloss, Māori gloss and caption all stand in this one label. In the illustrated
    // layout it holds the gloss alone and the caption goes to the subtitle label.
    const QString words = view->glossLabel()->text();
    EXPECT_TRUE(words.contains("tea"));
    EXPECT_TRUE(words.contains(QString::fromUtf8("tī")));
    EXPECT_TRUE(words.contains("Matariki"));
    EXPECT_EQ(view->link()->accessibleName(),
              QString::fromUtf8("Sign of the Day, tea, tī, Matariki"));
    // The clip stands 3 : 4 where the hero lays it out, reaching past the hero's trailing edge
    // and not cut off there.
    EXPECT_NEAR(player->height(), player->width() * 0.75, 1.0);
    // The hero's own clip area and the player may have different parents, so the area's corner is
    // mapped into the player's parent before the two rectangles are compared.
    const QRect laidOut(view->hero()->clip()->mapTo(player->parentWidget(), QPoint()),
                        view->hero()->clip()->size());
    EXPECT_EQ(player->geometry(), laidOut);
    // Both right edges are taken in the view's coordinates, and the player's must lie further out
    // than the hero's.
    EXPECT_GT(player->mapTo(view.get(), QPoint(player->width(), 0)).x(),
              view->hero()->mapTo(view.get(), QPoint(view->hero()->width(), 0)).x());
    // A parent that cut the clip off would make its visible region smaller than the widget, so
    // equal sizes mean that the whole clip can be seen.
    EXPECT_EQ(player->visibleRegion().boundingRect().size(), player->size());
    EXPECT_FALSE(kt::saveScreen(*view, "welcome-hero").isEmpty());
    view->setAutoFillBackground(true);
    view->setPalette(kt::darkPalette());
    QApplication::processEvents();
    EXPECT_FALSE(kt::saveScreen(*view, "welcome-hero-dark").isEmpty());
    // The pointer taken earlier must not be used past the change of palette, so the clip is looked
    // up again.
    player = dynamic_cast<FakePlayer*>(view->heroClip());  // drawn again for the scheme
    ASSERT_NE(player, nullptr);

    // The clip is part of the link: a click on it opens the sign too.
    QTest::mouseClick(player, Qt::LeftButton);
    ASSERT_EQ(rig.path(), std::vector<AppRoute>{AppRoute::sign(WelcomeModel::fallbackSignID)});
}

using korvala::testing::paintedContrast;

TEST(WelcomeView, NothingOverlapsAtAnyWidth) {
    struct Case {
        const char* name;
        Shown shown;
    };
    const Case cases[] = {
        {"no caption",
         {makeSign(WelcomeModel::fallbackSignID, "hello", "kia ora", {}), {}, teaClip}},
        {"long caption",
         {makeSign(WelcomeModel::fallbackSignID, "tea", "tī", "tea-2.png"),
          "Matariki, the Māori new year, when the stars rise again and families gather", teaClip}},
    };
    for (const Case& c : cases) {
        ViewRig rig;
        rig.shown = c.shown;
        auto view = rig.makeView();
        view->setAutoFillBackground(true);
        for (const bool dark : {false, true}) {
            view->setPalette(dark ? kt::darkPalette() : QPalette(QColor(239, 239, 239)));
            // The widths run from a narrow window to one far wider than the column, and each is
            // tried in both palettes, since the page is drawn again when the palette changes.
            for (const int width : {360, 480, 640, 760, 900, 1280}) {
                view->resize(width, 560);
                QApplication::processEvents();
                kt::settleLayouts(*view);
                const std::string where =
                    std::string(c.name) + (dark ? ", dark, " : ", light, ") + std::to_string(width);
                // Each overlap is reported with its case, palette and width, without stopping, so
                // one run shows all the widths that go wrong.
                for (const std::string& overlap : kt::overlappingTexts(*view))
                    ADD_FAILURE() << where << ": " << overlap;
                auto* player = view->heroClip();
                ASSERT_NE(player, nullptr) << where;
                const QLabel* words = view->glossLabel();
                const QRect clipRect(player->mapTo(view.get(), QPoint()), player->size());
                // A hidden clip can cover nothing, so at such a width the check of the texts
                // against each other, just made, is enough.
                if (!player->isVisible())
                    continue;
                // The words as drawn are tested, not the label's box, which may reach under the
                // clip where it holds no text.
                for (const auto& text : kt::drawnTexts(*view)) {
                    if (text.widget != words)
                        continue;
                    // The drawn rectangle is relative to the label, so it is moved into the view's
                    // coordinates like the clip's. Rounding goes outwards: a text ending at 200.3
                    // counts as reaching into the next pixel, so even a slight touch is found.
                    const QRect shown =
                        text.rect.translated(words->mapTo(view.get(), QPoint())).toAlignedRect();
                    EXPECT_FALSE(shown.intersects(clipRect))
                        << where << ": \"" << text.text.toStdString() << "\" over the clip";
                }
            }
        }
        // The loop ends with the dark palette at 1280 wide. Only the width is set back here, which
        // is why the saved picture is named dark.
        view->resize(900, 560);
        kt::settleLayouts(*view);
        if (c.shown.caption) {
            EXPECT_FALSE(kt::saveScreen(*view, "welcome-hero-long-caption-dark").isEmpty());
        }
    }
}

TEST(WelcomeView, IllustratedWithoutAClipOrAtAnAccessibilityTextSize) {
    ViewRig rig;
    rig.shown = {
        makeSign(WelcomeModel::fallbackSignID, "hello", "kia ora", "hello-6351.png"), {}, {}};
    auto view = rig.makeView();
    ASSERT_EQ(view->model().layout(), WelcomeModel::Layout::illustrated);
    ASSERT_NE(view->illustration(), nullptr);
    // The wait is made only while the picture is still loading. Once it has arrived the signal is
    // past, and waiting for it would last the full 30 seconds.
    if (view->illustration()->content() == SignIllustration::Content::loading)
        QSignalSpy(view->illustration(), &SignIllustration::loaded).wait(30000);
    EXPECT_EQ(view->illustration()->boxWidth(), 150);
    EXPECT_EQ(view->illustration()->boxHeight(), 150);
    // Only the gloss is expected here, unlike the hero's label, which also holds the Māori gloss
    // and the caption.
    EXPECT_EQ(view->glossLabel()->text(), "hello");
    EXPECT_EQ(view->subtitleLabel()->text(), QString::fromUtf8("Today’s sign"));
    EXPECT_EQ(view->handSymbol(), nullptr);
    EXPECT_FALSE(kt::saveScreen(*view, "welcome-illustrated").isEmpty());
    view->setAutoFillBackground(true);
    view->setPalette(kt::darkPalette());
    QApplication::processEvents();
    EXPECT_FALSE(kt::saveScreen(*view, "welcome-illustrated-dark").isEmpty());

    // From the keyboard: the link takes focus and Return follows it.
    view->link()->setFocus();
    // Return must lead to the same route as the click on the hero's clip does.
    QTest::keyClick(view->link(), Qt::Key_Return);
    EXPECT_EQ(rig.path(), std::vector<AppRoute>{AppRoute::sign(WelcomeModel::fallbackSignID)});

    // A sign with a clip, at an accessibility text size: still the illustration, with the
    // caption in place of "Today’s sign"; back at a normal size the hero comes at once.
    rig.shown = {makeSign(WelcomeModel::fallbackSignID, "tea", "tī", "tea-2.png"), "Tea day",
                 teaClip};
    // The font belongs to the whole application, so the usual one is kept to be put back;
    // otherwise the tests that follow would run with the large text.
    const QFont usual = QApplication::font();
    QFont large = usual;
    // Twice the reference size is a scale of 2, well past the limit between 1.5 and 1.6 where the
    // accessibility layout begins.
    large.setPointSizeF(referencePointSize * 2);
    QApplication::setFont(large);
    QApplication::processEvents();
    // The view does not notice that `shown` was replaced; it takes another load and a run of the
    // executor to bring the new sign in.
    view->model().load();
    rig.mainThread.runPending();
    EXPECT_EQ(view->model().layout(), WelcomeModel::Layout::illustrated);
    ASSERT_NE(view->subtitleLabel(), nullptr);
    EXPECT_EQ(view->subtitleLabel()->text(), "Tea day");
    QApplication::setFont(usual);
    QApplication::processEvents();
    // No load was asked for since the font was put back. The clip was already known while the
    // illustration stood, so the change of size alone brings the hero.
    EXPECT_EQ(view->model().layout(), WelcomeModel::Layout::hero);
    EXPECT_NE(view->hero(), nullptr);
}

TEST(WelcomeView, OnlyTheWavingHandWhenNoSignCanBeRead) {
    ViewRig rig;
    auto view = rig.makeView();  // no plan and no fallback sign
    ASSERT_NE(view->handSymbol(), nullptr);
    EXPECT_TRUE(view->handSymbol()->isVisible());
    // A label can be visible and still empty, so the symbol's picture is checked too.
    EXPECT_FALSE(view->handSymbol()->pixmap().isNull());
    // With no sign there is nothing to open, so the link is absent altogether and not merely
    // hidden.
    EXPECT_EQ(view->link(), nullptr);
    EXPECT_EQ(view->glossLabel(), nullptr);
    EXPECT_FALSE(kt::saveScreen(*view, "welcome-hand").isEmpty());
}

TEST(WelcomeView, ScrollsACentredColumnAtMost520Wide) {
    ViewRig rig;
    rig.shown = {makeSign(WelcomeModel::fallbackSignID, "tea", "tī", "tea-2.png"), {}, teaClip};
    auto view = rig.makeView();
    view->resize(900, 400);
    QApplication::processEvents();
    QWidget* page = view->scrollArea()->widget();
    ASSERT_NE(page, nullptr);
    // The column is reached by going up three parents from the hero, so adding or removing a
    // wrapper between them changes which widget is measured here.
    auto* column = view->hero()->parentWidget()->parentWidget()->parentWidget();
    EXPECT_EQ(column->width(), WelcomeView::maximumContentWidth);
    const int viewport = view->scrollArea()->viewport()->width();
    // With a viewport of 900 and a column of 520, for example, the column starts at (900 - 520) /
    // 2 = 190. One pixel is allowed for rounding an odd remainder.
    EXPECT_NEAR(column->x(), (viewport - column->width()) / 2.0, 1.0);
    EXPECT_EQ(column->y(), WelcomeView::verticalPadding);
    // `bottom()` is the last row inside the rectangle, hence the extra 1. A column at 20 that is
    // 400 high has its bottom at 419, and a page of 500 leaves 500 - 419 - 1 = 80 below it. The
    // space may be larger than the padding, as the page can be taller than the column needs.
    EXPECT_GE(page->height() - column->geometry().bottom() - 1, WelcomeView::verticalPadding);

    // A narrow window: the column takes what there is, and the page does not scroll sideways.
    view->resize(360, 400);
    QApplication::processEvents();
    // At this width the maximum no longer decides: a column wider than the viewport would make the
    // page scroll sideways.
    EXPECT_LE(column->width(), view->scrollArea()->viewport()->width());
}

// With the keyboard on the card, its ring goes round all the card shows: the words and the clip
// that stands out past the link's edge, with room between them and the ring, in both layouts.
TEST(WelcomeView, TheKeyboardsRingGoesRoundTheWholeCard) {
    // Calling `install()` again further down is how the test reaches the ring and its target.
    FocusRing::install();
    struct Case {
        const char* name;
        std::optional<std::string> clip;
        int width;
        bool cardFits;  // a narrow window cuts the clip off: the ring goes round what shows
    };
    for (const Case& c : {Case{"hero", teaClip, 900, true}, Case{"hero, wide", teaClip, 1280, true},
                          Case{"hero, narrow", teaClip, 640, false},
                          Case{"illustrated", std::nullopt, 900, true}}) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        rig.shown = {
            makeSign(WelcomeModel::fallbackSignID, "pig", "poaka", "tea-2.png"), {}, c.clip};
        auto view = rig.makeView();
        view->setAutoFillBackground(true);
        for (const bool dark : {false, true}) {
            view->setPalette(dark ? kt::darkPalette() : QPalette(QColor(239, 239, 239)));
            view->resize(c.width, 560);
            QApplication::setActiveWindow(view.get());
            // A widget gets the keyboard focus only in an active window, so nothing about the ring
            // can be checked until the window is active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
            kt::settleLayouts(*view);
            WelcomeLink* link = view->link();
            ASSERT_TRUE(link);
            // Giving focus to a widget that already has it does nothing. It is cleared first so
            // that each palette's round brings a new focus event, with Tab as the reason.
            link->clearFocus();
            link->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_EQ(FocusRing::install().target(), link);
            QWidget* ring = FocusRing::install().ring();
            ASSERT_TRUE(ring);
            // The ring, the link and the clip need not share a parent, so all are compared in
            // global coordinates.
            auto global = [](const QWidget& w) { return QRect(w.mapToGlobal(QPoint()), w.size()); };
            // Inside the ring's stroke, with at least two pixels to spare.
            const QRect inside =
                global(*ring).adjusted(FocusRing::width + 2, FocusRing::width + 2,
                                       -FocusRing::width - 2, -FocusRing::width - 2);
            std::vector<const QWidget*> shown{link};
            // Takes in children at any depth but leaves out hidden ones, which the ring need not
            // enclose.
            for (const QWidget* child : link->findChildren<QWidget*>())
                if (child->isVisibleTo(link))
                    shown.push_back(child);
            // The clip is added by itself because it stands out past the link, and it is the part
            // most likely to reach the ring.
            if (QWidget* clip = view->heroClip(); clip && clip->isVisible())
                shown.push_back(clip);
            // Guards the loop below, which would pass without checking much if the search for
            // children had found none.
            EXPECT_GE(shown.size(), c.clip ? 4u : 3u);
            for (const QWidget* part : shown)
                EXPECT_TRUE(!c.cardFits || inside.contains(global(*part)))
                    << part->metaObject()->className() << " at " << global(*part).x() << ","
                    << global(*part).y() << " " << part->width() << "x" << part->height()
                    << " reaches the ring " << global(*ring).x() << "," << global(*ring).y() << " "
                    << ring->width() << "x" << ring->height();
            // The ring itself is seen whole: nothing of the page covers it.
            EXPECT_EQ(ring->visibleRegion().boundingRect().size(), ring->size());
            // The width enters the name only when it is not 900: the hero at 640 in the dark
            // palette gives "welcome-hero-narrow-keyboard-dark", and at 900 in the light one
            // "welcome-hero-keyboard". Each combination thus has a picture of its own.
            const std::string name = std::string("welcome-") + (c.clip ? "hero" : "illustrated") +
                                     (c.width < 900 ? "-narrow" : "") +
                                     (c.width > 900 ? "-wide" : "") + "-keyboard" +
                                     (dark ? "-dark" : "");
            EXPECT_FALSE(kt::saveScreen(*view, name).isEmpty());
        }
    }
}

}  // namespace
}  // namespace korvala::ui
