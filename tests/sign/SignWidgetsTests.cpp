// The sign page's widgets offscreen: the page's states, the entry's arrangement, the video
// section's states, the example tile, the inspector, the pane's history and keys; and the
// screenshot tour of each.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolButton>
#include <filesystem>

#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "SignWidgetFixture.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/DiagramArtwork.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/rows/FavouriteButton.hpp"
#include "korvala/ui/rows/GlossChips.hpp"
#include "korvala/ui/sign/SignGeometry.hpp"
#include "korvala/ui/sign/widgets/ExampleMedia.hpp"
#include "korvala/ui/sign/widgets/MacSignEntry.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignHero.hpp"
#include "korvala/ui/sign/widgets/SignInspector.hpp"
#include "korvala/ui/sign/widgets/SignVideoSection.hpp"
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"
#include "korvala/ui/views/DetailsDisclosure.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala {
namespace {

using Content = ui::SignVideoSection::Content;
using testing::saveScreen;

class SignWidgetsTest : public ::testing::Test, public testing::SignWidgetFixture {
  protected:
    /// A dark page is saved as `screen` while the dark palette is the application's.
    std::unique_ptr<ui::SignPage> page(std::int64_t id, bool dark = false, QSize size = {1000, 820},
                                       const std::string& screen = {}) {
        const QPalette before = QApplication::palette();
        if (dark)
            QApplication::setPalette(testing::darkPalette());
        auto p = std::make_unique<ui::SignPage>(id, pageServices(), viewServices());
        p->setAutoFillBackground(true);
        p->resize(size);
        p->show();
        settle();
        if (dark)
            saveScreen(*p, screen);
        QApplication::setPalette(before);
        return p;
    }
};

TEST_F(SignWidgetsTest, ThePageShowsLoadingThenTheEntryWithItsTitle) {
    handle.set(nullptr);
    auto p = page(2);
    EXPECT_EQ(p->current(), p->loadingView());
    EXPECT_EQ(p->title(), "");
    saveScreen(*p, "sign-page-loading");

    handle.set(store);
    settle();
    ASSERT_TRUE(p->entry());
    EXPECT_EQ(p->current(), p->entry());
    EXPECT_EQ(p->title(), "tea");
    EXPECT_EQ(p->entry()->exampleTiles().size(), 2u);  // three examples, two with video
    EXPECT_TRUE(p->entry()->examplesHeading());
}

TEST_F(SignWidgetsTest, MissingAndFailedStatesAreWordedAndTheErrorRetries) {
    auto missing = page(9999);
    EXPECT_EQ(missing->current(), missing->missingView());
    EXPECT_EQ(missing->missingView()->titleLabel()->text(),
              "This sign is no longer in the dictionary");
    EXPECT_EQ(missing->missingView()->descriptionLabel()->text(),
              "It may have been removed in a dictionary update.");
    EXPECT_TRUE(missing->missingView()->actionButtons().empty());
    saveScreen(*missing, "sign-page-missing");

    int failures = 1;
    reads.sign = [&](data::DictionaryStore& s, std::int64_t id) -> std::optional<data::Sign> {
        if (failures-- > 0)
            throw platform::sql::Error(platform::sql::ErrorKind::ioError, 10, 10, "disk I/O error");
        return s.sign(id);
    };
    auto failed = page(2);
    EXPECT_EQ(failed->current(), failed->failedView());
    // One sentence the learner can act on; SQLite's own words wait behind "Details".
    EXPECT_EQ(failed->failedView()->descriptionLabel()->text(),
              "Korvala could not read its data from the disk. Check the disk and try again.");
    auto* details = failed->failedView()->details();
    EXPECT_EQ(details->details(), "disk I/O error");
    EXPECT_FALSE(details->isOpen());
    ASSERT_EQ(failed->failedView()->actionButtons().size(), 1u);
    saveScreen(*failed, "sign-page-failed");
    details->setOpen(true);
    EXPECT_TRUE(details->text()->isVisibleTo(failed.get()));
    saveScreen(*failed, "sign-page-failed-details");
    failed->failedView()->actionButtons().front()->click();
    settle();
    EXPECT_EQ(failed->current(), failed->entry());
}

TEST_F(SignWidgetsTest, InsideTheBrowserThePageSetsNoTitle) {
    auto views = viewServices();
    views.browser.isInSignBrowser = true;
    ui::SignPage p(2, pageServices(), views);
    settle();
    EXPECT_EQ(p.model().state(), ui::SignPageModel::State::loaded);
    EXPECT_EQ(p.title(), "");
}

TEST_F(SignWidgetsTest, TheEntryTakesTwoColumnsFrom640InsideTheMargins) {
    auto p = page(2);
    auto* entry = p->entry();
    ASSERT_TRUE(entry);
    entry->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    struct Case {
        int inner;
        bool two;
    };
    for (const Case c : {Case{639, false}, Case{640, true}, Case{639, false}}) {
        p->resize(c.inner + 2 * ui::entryMargin, 900);
        settle();
        EXPECT_EQ(entry->usesTwoColumns(), c.two) << c.inner;
        const QPoint media = entry->mediaBlock()->mapTo(entry->widget(), QPoint());
        const QPoint words = entry->wordsBlock()->mapTo(entry->widget(), QPoint());
        const QPoint made = entry->productionBlock()->mapTo(entry->widget(), QPoint());
        if (c.two) {
            EXPECT_GT(words.x(), media.x());  // notes and examples on the right
            EXPECT_GT(made.y(), media.y());   // production under the media, left
            EXPECT_LE(entry->mediaBlock()->width(), 480);
        } else {
            EXPECT_EQ(words.x(), media.x());
            EXPECT_LT(words.y(), made.y());  // notes and examples before production
        }
    }
}

// The action row stands beside the gloss only: the lines under it keep the entry's whole width,
// so the minor gloss of "hello" stays one line in the narrowest sign column, and no line runs
// under the row's buttons.
TEST_F(SignWidgetsTest, TheLinesUnderTheGlossTakeTheWholeWidth) {
    auto p = page(1);
    auto* entry = p->entry();
    ASSERT_TRUE(entry && entry->actionsRow());
    QWidget* head = entry->actionsRow()->parentWidget();
    for (const int width : {340, 420, 1000}) {
        p->resize(width, 800);
        settle();
        QLabel* minor = nullptr;
        for (auto* label : head->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("hi; greetings"))
                minor = label;
        ASSERT_TRUE(minor) << width;
        EXPECT_LT(minor->height(), 2 * minor->fontMetrics().lineSpacing())
            << "the minor gloss wraps at " << width;
        const QRect row(entry->actionsRow()->mapTo(head, QPoint()), entry->actionsRow()->size());
        for (auto* label : head->findChildren<QLabel*>())
            EXPECT_FALSE(QRect(label->mapTo(head, QPoint()), label->size()).intersects(row))
                << label->text().toStdString() << " under the action row at " << width;
    }
}

// Examples read again rebuild the notes and examples; the sections they replace are out of sight
// at once, not drawn under the new ones until they are deleted.
TEST_F(SignWidgetsTest, RebuiltSectionsLeaveNothingBehindOnScreen) {
    auto p = page(1);  // "hello": a hint, so a notes section
    auto* entry = p->entry();
    ASSERT_TRUE(entry && entry->notesHeading());
    const auto shownSections = [entry] {
        int shown = 0;
        for (auto* section : entry->findChildren<QWidget*>(QStringLiteral("notesSection")))
            shown += section->isVisible() ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(shownSections(), 1);
    entry->setExamples(p->model().examples());
    QApplication::processEvents();  // the new sections show; the old ones are not deleted yet
    EXPECT_EQ(shownSections(), 1);
    EXPECT_TRUE(entry->notesHeading()->isVisible());
}

TEST_F(SignWidgetsTest, ClickingAGlossChipOrReturnOnItOpensThatSign) {
    auto p = page(2);
    ASSERT_TRUE(p->entry());
    const auto& chips = p->entry()->glossChips();
    ASSERT_FALSE(chips.empty());
    QAbstractButton* coffee = nullptr;
    for (auto* row : chips)
        for (auto* chip : row->chips())
            if (auto* button = qobject_cast<QAbstractButton*>(chip);
                button && button->text() == "coffee")
                coffee = button;
    ASSERT_TRUE(coffee);
    coffee->click();
    EXPECT_EQ(router.mac().history().current, 3);

    // From the keyboard: Return on the focused chip does what Space does.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        router.mac().setHistory(ui::SignHistory(2));
        ASSERT_NE(router.mac().history().current, 3);
        QTest::keyClick(coffee, key);
        EXPECT_EQ(router.mac().history().current, 3) << QKeySequence(key).toString().toStdString();
    }
}

// Tab from the sign's actions goes to the video's transport, whose controls follow the video
// they drive, before the examples: in one column and in two, and after the signers' clips and
// the examples have come in (they come after the page is built).
TEST_F(SignWidgetsTest, TabGoesFromTheActionsToTheTransportBeforeTheExamples) {
    for (const int width : {1000, 600}) {
        auto p = page(2, false, {width, 820});
        auto* entry = p->entry();
        ASSERT_TRUE(entry);
        ASSERT_FALSE(entry->glossChips().empty());
        auto* bar = p->findChild<ui::PlaybackTransportBar*>();
        ASSERT_TRUE(bar && bar->isVisible());
        QToolButton* speed = nullptr;
        for (auto* segment : bar->speedSegments())
            if (segment->isChecked())
                speed = segment;
        QApplication::setActiveWindow(p.get());
        entry->detailsButton()->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> reached;
        for (int press = 0; press < 6; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.push_back(QApplication::focusWidget());
        }
        const std::vector<QWidget*> transport{bar->previousFrameButton(), bar->playPauseButton(),
                                              bar->nextFrameButton(), speed, bar->mirrorButton()};
        EXPECT_EQ(std::vector<QWidget*>(reached.begin(), reached.begin() + 5), transport) << width;
        // Then the examples.
        EXPECT_TRUE(entry->wordsBlock()->isAncestorOf(reached.back())) << width;
    }
}

TEST_F(SignWidgetsTest, ASignWithoutExamplesOrNotesHasNoSuchSections) {
    auto p = page(14);  // "a": no examples, no hint, no usage notes
    ASSERT_TRUE(p->entry());
    EXPECT_FALSE(p->entry()->examplesHeading());
    EXPECT_FALSE(p->entry()->notesHeading());
    EXPECT_TRUE(p->entry()->videoSection()->signerSegments().empty());
    EXPECT_FALSE(p->entry()->videoSection()->videoArea());  // no clips: nothing at all
}

TEST_F(SignWidgetsTest, PageScreens) {
    for (const bool dark : {false, true}) {
        auto wide = page(2, dark, {1040, 900}, "sign-page-wide-dark");
        ASSERT_TRUE(wide->entry());
        EXPECT_TRUE(wide->entry()->usesTwoColumns());
        if (!dark)
            saveScreen(*wide, "sign-page-wide-light");
        auto narrow = page(1, dark, {560, 1200}, "sign-page-narrow-dark");
        ASSERT_TRUE(narrow->entry());
        EXPECT_FALSE(narrow->entry()->usesTwoColumns());
        if (!dark)
            saveScreen(*narrow, "sign-page-narrow-light");
    }
}

TEST_F(SignWidgetsTest, AnEntryMadeLightFollowsTheDesktopToDark) {
    struct RestoreDesktop {
        QPalette palette = QApplication::palette();
        ~RestoreDesktop() { QApplication::setPalette(palette); }
    } restore;
    // hello's illustration: dark strokes on white, as the dictionary draws them.
    std::filesystem::create_directories(dir.path() / "signs");
    QImage drawing(400, 300, QImage::Format_RGB32);
    drawing.fill(Qt::white);
    {
        QPainter pen(&drawing);
        pen.setRenderHint(QPainter::Antialiasing);
        pen.setPen(QPen(Qt::black, 6));
        pen.drawEllipse(QRect(150, 60, 100, 130));
        pen.drawLine(200, 190, 200, 280);
    }
    ASSERT_TRUE(drawing.save(QString::fromStdString((dir.path() / "signs/hello-1.png").string())));
    illustrations = media::IllustrationStore(dir.path() / "signs");

    auto p = page(1, false, {1040, 900});
    auto* entry = p->entry();
    ASSERT_TRUE(entry);
    auto* art = entry->findChild<ui::SignIllustration*>();
    ASSERT_TRUE(art);
    QThreadPool::globalInstance()->waitForDone();  // the picture loads off the main thread
    settle();
    EXPECT_EQ(art->content(), ui::SignIllustration::Content::picture);
    EXPECT_FALSE(art->cardRect().isNull());  // the white card of the light scheme

    QApplication::setPalette(testing::darkPalette());
    settle();
    EXPECT_EQ(art->scheme(), ui::ColourScheme::dark);
    EXPECT_TRUE(art->cardRect().isNull());
    const auto diagrams = entry->findChildren<ui::DiagramArtwork*>();
    ASSERT_FALSE(diagrams.empty());
    for (auto* diagram : diagrams)
        EXPECT_EQ(diagram->scheme(), ui::ColourScheme::dark) << diagram->url().toStdString();
    // The quiet lines (the diagrams' captions among them) take the dark scheme's grey.
    const auto* caption = entry->findChild<QWidget*>(QStringLiteral("diagramCaption"));
    ASSERT_TRUE(caption);
    for (auto* label : caption->findChildren<QLabel*>())
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  ui::secondaryTextColour(ui::ColourScheme::dark))
            << label->text().toStdString();
    // Every kept icon is redrawn light: the action row and the transport bar.
    ASSERT_TRUE(entry->findChild<ui::FavouriteButton*>());
    auto* bar = entry->videoSection()->transportBar();
    ASSERT_TRUE(bar);
    auto buttons =
        entry->findChild<QWidget*>(QStringLiteral("signActionsRow"))->findChildren<QToolButton*>();
    buttons << bar->previousFrameButton() << bar->playPauseButton() << bar->nextFrameButton()
            << bar->mirrorButton();
    ASSERT_EQ(buttons.size(), 8);  // share, list, favourite, details; the bar's four
    for (auto* button : buttons)
        EXPECT_GT(testing::inkLightness(button->icon()).second, 180)
            << button->objectName().toStdString() << button->text().toStdString();
    // So are the icons of the menus the row keeps.
    auto* share = entry->findChild<QToolButton*>(QStringLiteral("shareButton"))->menu();
    auto* lists = entry->findChild<QToolButton*>(QStringLiteral("addToListButton"))->menu();
    for (const QIcon& icon : {share->icon(), share->actions().front()->icon(), lists->icon()})
        EXPECT_GT(testing::inkLightness(icon).second, 180);
    saveScreen(*p, "sign-page-switched-to-dark");
}

class VideoSectionTest : public SignWidgetsTest {
  protected:
    std::unique_ptr<ui::SignVideoSection> section(std::vector<std::string> clips,
                                                  bool withTransport = true) {
        auto s =
            std::make_unique<ui::SignVideoSection>(std::move(clips), viewServices(withTransport));
        s->resize(480, 440);
        s->setAutoFillBackground(true);
        s->show();
        return s;
    }
};

TEST_F(VideoSectionTest, NoClipsShowNothingOneClipNoPicker) {
    auto none = section({});
    EXPECT_FALSE(none->model());
    EXPECT_FALSE(none->videoArea());

    auto one = section({"https://m.test/a.mp4"});
    EXPECT_EQ(preparedClips, std::vector<std::string>{"https://m.test/a.mp4"});
    EXPECT_EQ(one->content(), Content::spinner);
    EXPECT_TRUE(one->transportBar()->isHidden());
    settle();
    EXPECT_EQ(one->content(), Content::video);
    EXPECT_FALSE(one->transportBar()->isHidden());
    EXPECT_TRUE(one->signerSegments().empty());
    EXPECT_FALSE(one->player()->property("tapToSlow").toBool());
    EXPECT_TRUE(one->player()->property("keyed").toBool());
}

TEST_F(VideoSectionTest, WithoutATransportNoBarAndClicksSlow) {
    auto s = section({"https://m.test/a.mp4"}, false);
    settle();
    EXPECT_EQ(s->content(), Content::video);
    EXPECT_FALSE(s->transportBar());
    EXPECT_TRUE(s->player()->property("tapToSlow").toBool());
}

TEST_F(VideoSectionTest, OfflineIsWordedRetriesAndReloadsWhenTheConnectionReturns) {
    loader->set("https://m.test/a.mp4", "offline");
    auto s = section({"https://m.test/a.mp4"});
    settle();
    ASSERT_EQ(s->content(), Content::failure);
    EXPECT_EQ(s->failureLabel()->text(),
              "The video needs a connection. Everything else here works offline.");
    EXPECT_EQ(s->retryButton()->text(), "Try again");
    EXPECT_TRUE(s->transportBar()->isHidden());
    saveScreen(*s, "sign-video-offline");

    // On a dark ground the message and its icon turn light.
    s->setPalette(testing::darkPalette());
    EXPECT_EQ(s->failureLabel()->palette().color(QPalette::WindowText),
              ui::secondaryTextColour(ui::ColourScheme::dark));
    EXPECT_GT(testing::inkLightness(QIcon(s->failureIcon()->pixmap()), 22).second, 180);
    EXPECT_EQ(s->retryButton()->palette().color(QPalette::ButtonText),
              testing::darkPalette().color(QPalette::ButtonText));
    saveScreen(*s, "sign-video-offline-dark");
    s->setPalette(QPalette());

    s->retryButton()->click();  // still offline
    settle();
    EXPECT_EQ(loader->prepared().size(), 2u);
    EXPECT_EQ(s->content(), Content::failure);

    loader->clear();
    centre.post(ui::AppNotifications::connectionRestoredName);
    settle();
    EXPECT_EQ(s->content(), Content::video);
    centre.post(ui::AppNotifications::connectionRestoredName);  // playing: nothing happens
    settle();
    EXPECT_EQ(loader->prepared().size(), 3u);
}

// The standard layout rounds the video's corners as the illustration card and the example tiles
// are rounded: what the box shows is clipped there too. The hero is drawn square.
TEST_F(VideoSectionTest, TheStandardVideoAreaHasRoundedCorners) {
    auto s = section({"https://m.test/a.mp4"});
    settle();
    auto* area = s->videoArea();
    ASSERT_EQ(s->content(), Content::video);
    EXPECT_EQ(area->cornerRadius(), ui::Design::Radius::media);
    const QRegion clip = area->mask();
    ASSERT_FALSE(clip.isEmpty());
    const QRect box = area->rect();
    for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        EXPECT_FALSE(clip.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(clip.contains(box.center()));
    EXPECT_TRUE(clip.contains(QPoint(box.center().x(), box.top() + 1)));
    // A change of width keeps the corners round at the new size.
    s->resize(360, 400);
    settle();
    EXPECT_FALSE(area->mask().contains(area->rect().bottomRight()));
    EXPECT_TRUE(area->mask().contains(area->rect().center()));
    saveScreen(*s, "sign-video-rounded");

    ui::SignVideoSection hero({"https://m.test/a.mp4"}, viewServices(), 400, 240);
    hero.show();
    settle();
    EXPECT_TRUE(hero.videoArea()->mask().isEmpty());
}

TEST_F(VideoSectionTest, TheHeroLayoutIsExactlyItsWidthAndNeverShowsTheBar) {
    loader->set("https://m.test/b.mp4", "offline");
    for (const char* clip : {"https://m.test/a.mp4", "https://m.test/b.mp4"}) {
        ui::SignVideoSection s({clip}, viewServices(), 400, 240);
        s.show();
        settle();
        EXPECT_EQ(s.videoArea()->size(), QSize(400, 300)) << clip;
        EXPECT_FALSE(s.transportBar()) << clip;
    }
}

TEST_F(VideoSectionTest, AnUnplayableClipShowsTheLoadersMessage) {
    loader->set("https://m.test/a.mp4", "The file is damaged.");
    auto s = section({"https://m.test/a.mp4"});
    settle();
    EXPECT_EQ(s->failureLabel()->text(), "This video could not be played. The file is damaged.");
}

TEST_F(VideoSectionTest, TwoSignersGetAPickerAndShowOnlyTheLatestChoice) {
    auto s = section({"https://m.test/a.mp4", "https://m.test/b.mp4"});
    settle();
    ASSERT_EQ(s->signerSegments().size(), 2u);
    EXPECT_EQ(s->signerSegments()[0]->text(), "Signer 1");
    EXPECT_EQ(s->signerSegments()[1]->text(), "Signer 2");
    EXPECT_TRUE(s->signerSegments()[0]->isChecked());
    saveScreen(*s, "sign-video-two-signers");

    const auto loadsBefore = loader->prepared().size();
    s->signerSegments()[0]->click();  // the chosen signer again: no load
    settle();
    EXPECT_EQ(loader->prepared().size(), loadsBefore);

    s->signerSegments()[1]->click();
    settle();
    EXPECT_TRUE(s->signerSegments()[1]->isChecked());
    EXPECT_EQ(s->content(), Content::video);
    EXPECT_EQ(playersMade.back(), "https://m.test/b.mp4");
}

TEST_F(VideoSectionTest, ASupersededLoadNeverShowsItsSigner) {
    ui::Worker queued{1};
    auto services = viewServices();
    services.worker = &queued;
    ui::SignVideoSection s({"https://m.test/a.mp4", "https://m.test/b.mp4"}, services);
    s.signerSegments()[1]->click();  // before the first load has answered
    queued.waitForDone();
    settle();
    queued.waitForDone();
    settle();
    EXPECT_EQ(s.content(), Content::video);
    EXPECT_EQ(playersMade, std::vector<std::string>{"https://m.test/b.mp4"});
}

TEST_F(SignWidgetsTest, AnExampleTileShowsItsPosterThenThePlayerOnPlay) {
    for (const bool isCostly : {true, false}) {
        costly = isCostly;
        ui::ExampleMedia tile("https://m.test/ex.mp4", viewServices());
        tile.resize(200, 150);
        EXPECT_FALSE(tile.progress()->isHidden());
        tile.show();
        settle();
        EXPECT_EQ(*tile.model().lastPlan(),
                  isCostly ? ui::ExamplePosterPlan::analysed : ui::ExamplePosterPlan::preparation);
        EXPECT_FALSE(tile.posterView()->isHidden());
        EXPECT_TRUE(tile.progress()->isHidden());
        EXPECT_EQ(tile.playButton()->accessibleName(), "Play this example");
        if (isCostly)
            saveScreen(tile, "sign-example-before-play");

        tile.playButton()->click();
        settle();
        ASSERT_TRUE(tile.player());
        EXPECT_TRUE(tile.playButton()->isHidden());
        EXPECT_FALSE(tile.posterView()->isHidden());  // until the clip starts
        ASSERT_TRUE(onStart);
        onStart();
        EXPECT_FALSE(tile.model().showsPoster());
        ASSERT_EQ(tile.posterFade()->state(), QAbstractAnimation::Running);
        EXPECT_EQ(tile.posterFade()->duration(), 200);
        EXPECT_EQ(tile.posterFade()->easingCurve().type(), QEasingCurve::InQuad);
        tile.posterFade()->setCurrentTime(200);
        EXPECT_TRUE(tile.posterView()->isHidden());
        if (isCostly)
            saveScreen(tile, "sign-example-after-play");
        onStart = nullptr;
    }
}

TEST_F(SignWidgetsTest, TheGlowIsBehindThePosterOnlyInTheDarkScheme) {
    ui::ExampleMedia tile("https://m.test/ex.mp4", viewServices());
    tile.show();
    settle();
    EXPECT_TRUE(tile.glow()->isHidden());
    tile.setPalette(testing::darkPalette());
    settle();
    EXPECT_FALSE(tile.glow()->isHidden());
}

TEST_F(SignWidgetsTest, TheInspectorListsItsSectionsAndLinksOnlyWhereTheWindowReveals) {
    const auto sign = *store->sign(1);  // hello: word class, handshape, coded location, usage
    for (const bool reveals : {false, true}) {
        ui::BrowserEnvironment browser;
        browser.revealsInBrowser = reveals;
        ui::SignInspector inspector(sign, &router, browser);
        EXPECT_EQ(inspector.headers(),
                  (QStringList{"GRAMMAR", "HOW IT IS MADE", "USAGE", "DICTIONARY"}));
        auto* handshape = inspector.valueOf("Handshape");
        ASSERT_TRUE(handshape);
        EXPECT_EQ(handshape->text(), "1.1.1");
        EXPECT_EQ(qobject_cast<QAbstractButton*>(handshape->parentWidget()) != nullptr, reveals);
        EXPECT_EQ(inspector.valueOf("Entry")->text(), "1");
    }
}

TEST_F(SignWidgetsTest, TheDetailsButtonTogglesTheInspectorPanel) {
    auto p = page(1);
    auto* details = p->entry()->detailsButton();
    EXPECT_FALSE(details->isShowing());
    EXPECT_EQ(details->toolTip(),
              "Show the entry’s details (" +
                  ui::SignDetailsButton::shortcut().toString(QKeySequence::NativeText) + ")");
    details->click();
    ASSERT_TRUE(details->isShowing());
    auto* panel = details->panel();
    EXPECT_EQ(panel->width(), ui::SignInspectorPanel::panelWidth);
    EXPECT_LE(panel->height(), ui::SignInspectorPanel::panelMaximumHeight);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Popup));
    saveScreen(*panel, "sign-inspector");
    details->toggle();
    settle();
    EXPECT_FALSE(details->isShowing());
}

class SignEntryPaneTest : public SignWidgetsTest {
  protected:
    std::unique_ptr<ui::SignEntryPane> pane(bool withTransport = true) {
        return std::make_unique<ui::SignEntryPane>(
            router, withTransport ? &transport : nullptr, &focused,
            [this](std::int64_t id, QWidget* parent) {
                auto views = viewServices();
                views.browser.isInSignBrowser = true;
                return new ui::SignPage(id, pageServices(), views, parent);
            });
    }
    void follow(std::int64_t id) { router.mac().open(ui::AppRoute::sign(id)); }
};

TEST_F(SignEntryPaneTest, AnEmptyHistoryShowsNoSignAndIgnoresTheKeys) {
    auto p = pane();
    EXPECT_FALSE(p->page());
    EXPECT_EQ(p->noSelectionView()->titleLabel()->text(), "No sign selected");
    EXPECT_EQ(p->noSelectionView()->descriptionLabel()->text(),
              "Choose a sign from the list to see it signed.");
    EXPECT_FALSE(p->backAction()->isEnabled());
    EXPECT_FALSE(p->forwardAction()->isEnabled());
    // The toolbar's arrows are drawn for the pane's palette, also after it turns dark.
    EXPECT_LT(testing::inkLightness(p->backAction()->icon()).first, 100);
    p->setPalette(testing::darkPalette());
    for (auto* action : {p->backAction(), p->forwardAction()})
        EXPECT_GT(testing::inkLightness(action->icon()).second, 180)
            << action->text().toStdString();
    EXPECT_EQ(focused.browsingRouter(), &router);
    EXPECT_FALSE(focused.studyTransport());
    EXPECT_FALSE(ui::transportKeyPress(Qt::Key_Space, &transport, false));
    const bool playing = transport.isPlaying();
    QTest::keyClick(p.get(), Qt::Key_Space);
    EXPECT_EQ(transport.isPlaying(), playing);
}

TEST_F(SignEntryPaneTest, BackAndForwardMoveThroughTheHistoryDisabledAtTheEnds) {
    auto p = pane();
    follow(1);
    follow(2);
    settle();
    ASSERT_TRUE(p->page());
    EXPECT_EQ(p->page()->model().signID(), 2);
    EXPECT_TRUE(p->backAction()->isEnabled());
    EXPECT_FALSE(p->forwardAction()->isEnabled());
    EXPECT_EQ(focused.studyTransport(), &transport);

    p->backAction()->trigger();
    settle();
    EXPECT_EQ(p->page()->model().signID(), 1);
    EXPECT_FALSE(p->backAction()->isEnabled());
    EXPECT_TRUE(p->forwardAction()->isEnabled());
    EXPECT_EQ(p->page()->title(), "");  // inside the browser

    p->forwardAction()->trigger();
    settle();
    EXPECT_EQ(p->page()->model().signID(), 2);
    EXPECT_FALSE(p->forwardAction()->isEnabled());

    auto* shown = p->page();
    follow(2);  // the current sign again: no new page
    EXPECT_EQ(p->page(), shown);
    EXPECT_EQ(p->backAction()->toolTip(),
              "Back to the sign before (" +
                  QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText) + ")");
}

TEST_F(SignEntryPaneTest, SpaceAndTheArrowsDriveTheTransportWhileASignIsShown) {
    auto p = pane();
    follow(2);
    settle();
    transport.setPlaying(true);
    QTest::keyClick(p.get(), Qt::Key_Left);
    EXPECT_FALSE(transport.isPlaying());  // a step pauses
    EXPECT_EQ(transport.step().frames, -1);
    QTest::keyClick(p.get(), Qt::Key_Right);
    EXPECT_EQ(transport.step().frames, 1);
    QTest::keyClick(p.get(), Qt::Key_Space);
    EXPECT_TRUE(transport.isPlaying());

    auto without = std::make_unique<ui::SignEntryPane>(
        router, nullptr, nullptr, [](std::int64_t, QWidget*) { return nullptr; });
    EXPECT_FALSE(ui::transportKeyPress(Qt::Key_Space, nullptr, true));
}

// A click on the page gives the focus to the entry's scroll area, which would take Left and
// Right for its hidden bar: the keys still step frames. A text field keeps its own keys.
TEST_F(SignEntryPaneTest, TheArrowsStepFramesWhileAViewInsideThePaneHasTheFocus) {
    auto p = pane();
    follow(2);
    settle();
    ASSERT_TRUE(p->page());
    auto* scroller = p->page()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroller);
    transport.setPlaying(true);
    QTest::keyClick(scroller, Qt::Key_Left);
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_EQ(transport.step().frames, -1);
    QTest::keyClick(scroller->viewport(), Qt::Key_Right);
    EXPECT_EQ(transport.step().frames, 1);
    QTest::keyClick(scroller, Qt::Key_Space);
    EXPECT_TRUE(transport.isPlaying());

    auto* field = new QLineEdit(p->page());
    QTest::keyClick(field, Qt::Key_Space);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_TRUE(transport.isPlaying());
    EXPECT_EQ(field->text(), " ");

    // Outside the pane the keys are not its business.
    QScrollArea elsewhere;
    QTest::keyClick(&elsewhere, Qt::Key_Space);
    EXPECT_TRUE(transport.isPlaying());
}

}  // namespace
}  // namespace korvala
