// The video views: the looping player on the fake engine, its accessibility texts, the signer
// glow, the transport bar and the recorded video's shape. Views are saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "VideoFakes.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/video/PlayerAccessibility.hpp"
#include "korvala/ui/video/SignerGlowGeometry.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"
#include "korvala/ui/video/widgets/RecordedVideo.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;

namespace {

const std::string signURL = "https://media.nzsl.nz/signs/1234.mp4";

// A signer-like picture: a figure before a wall, or before nothing when keyed.
platform::Image signerPicture(bool keyed) {
    // Four bytes a pixel: red, green, blue, alpha. The keyed variant differs only in its ground,
    // which is transparent.
    platform::Image picture = platform::Image::make(320, 240);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.row(y) + 4 * x;
            const double dx = (x - 160) / 60.0, dyHead = (y - 70) / 38.0;
            // An ellipse around (160, 70), 30 columns by 38 rows in half-axes: dx is scaled by 60,
            // and the factor 2 applied twice brings it to 30. At x = 190 and y = 70 the sum is
            // 0.25 × 4 = 1, just outside.
            const bool head = dx * dx * (60.0 / 30) * (60.0 / 30) + dyHead * dyHead < 1;
            // Shoulders that widen downwards: the half-width is 40.6 in row 111 and 117.4 in the
            // last row, 239. The head ends above row 110, so the two shapes never overlap.
            const bool body = y > 110 && std::abs(x - 160) < 40 + (y - 110) * 0.6;
            if (head || body) {
                p[0] = head ? 224 : 40;
                p[1] = head ? 182 : 90;
                p[2] = head ? 150 : 160;
                p[3] = 255;
            } else if (keyed) {
                // Colour is cleared along with alpha, so the pixel is the same whether or not the
                // colours are taken as premultiplied.
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                p[0] = 70;
                p[1] = 140 + y / 8;
                p[2] = 90;
                p[3] = 255;
            }
        }
    }
    return picture;
}

ui::LoopingVideoPlayer::Options options(bool keyed = false, bool tapToSlow = false,
                                        ui::PlaybackTransport* transport = nullptr,
                                        std::function<void()> onStart = {}) {
    // Sets the options by name; those not listed here keep the type's own defaults.
    ui::LoopingVideoPlayer::Options o;
    o.keyed = keyed;
    o.tapToSlow = tapToSlow;
    o.transport = transport;
    o.onStart = std::move(onStart);
    return o;
}

// Holds what a player borrows. The player is given plain pointers to these members, and the fake
// engine cancels its timer on `clock` when destroyed, so a player must be gone before the fixture
// is. `engine` belongs to the player made last and is valid only while that player lives.
struct PlayerTest : ::testing::Test {
    ui::ManualExecutor clock;
    ui::Worker worker{1};
    kt::FakeKeyedClips clips;
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    ui::InterfacePreferences preferences{defaults};
    kt::FakePlayerEngine* engine = nullptr;

    std::unique_ptr<ui::LoopingVideoPlayer> make(ui::LoopingVideoPlayer::Options options,
                                                 bool keyedPicture = false) {
        auto fake = std::make_unique<kt::FakePlayerEngine>(clock);
        fake->setPicture(signerPicture(keyedPicture));
        // Taken before the move below hands the engine to the player.
        engine = fake.get();
        auto player = std::make_unique<ui::LoopingVideoPlayer>(
            signURL, std::move(options), std::move(fake),
            ui::LoopingVideoPlayer::Services{&clock, &worker, &clips, &preferences});
        player->resize(400, 300);
        return player;
    }
    void click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }
    // Two frames of 40 ms at normal rate. One is not enough: the first gives the player its first
    // time value, and only the second moves past it, which counts as started.
    void start() { clock.advance(80ms); }
};

TEST(PlayerAccessibility, TheButtonSaysWhetherAndHowFastTheSignLoops) {
    struct Case {
        bool wantsToPlay, halfSpeed;
        const char* label;
        const char* hint;
    };
    // Half speed shows in the texts only while the sign plays; the two paused rows are equal.
    for (const Case& c : {
             Case{false, false, "Video of the sign, paused", "Double tap to play"},
             Case{false, true, "Video of the sign, paused", "Double tap to play"},
             Case{true, false, "Video of the sign, looping", "Double tap for half speed"},
             Case{true, true, "Video of the sign, looping at half speed",
                  "Double tap for normal speed"},
         }) {
        const auto texts = ui::PlayerAccessibility::of(c.wantsToPlay, c.halfSpeed);
        EXPECT_EQ(texts.label, QString::fromUtf8(c.label));
        EXPECT_EQ(texts.hint, QString::fromUtf8(c.hint));
    }
}

TEST(SignerGlow, GeometryFollowsTheContainer) {
    // The expected numbers hang together: the start radius is 0.15 and the blur 0.28 of the end
    // radius 144, the ellipse is 2 × 144 wide and 1.3 times as high as wide, and its centre lies
    // at 52% of the height.
    const auto glow = ui::SignerGlowGeometry::of(QSizeF(400, 300));
    EXPECT_DOUBLE_EQ(glow.endRadius, 144);
    EXPECT_DOUBLE_EQ(glow.startRadius, 21.6);
    EXPECT_DOUBLE_EQ(glow.blurRadius, 40.32);
    EXPECT_EQ(glow.centre, QPointF(200, 156));
    EXPECT_DOUBLE_EQ(glow.ellipse.width(), 288);
    EXPECT_DOUBLE_EQ(glow.ellipse.height(), 374.4);
    // A container without width, as before the first layout, gives no glow to paint.
    EXPECT_FALSE(ui::SignerGlowGeometry::of(QSizeF(0, 300)).isVisible());
}

TEST_F(PlayerTest, TheGlowIsBehindKeyedClipsInTheDarkSchemeOnly) {
    struct Case {
        bool keyed, dark, glow;
    };
    for (const Case& c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        auto player = make(options(c.keyed, false, nullptr, {}));
        if (c.dark)
            player->setPalette(kt::darkPalette());
        // isHidden() rather than isVisible(), because the player is never shown here and a child
        // of an unshown window is not visible whatever its own setting.
        EXPECT_EQ(!player->glow()->isHidden(), c.glow) << c.keyed << c.dark;
        // The glow must let the mouse through, or it could take clicks meant for the player.
        EXPECT_TRUE(player->glow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // Switching the scheme takes the glow away and brings it back.
    auto player = make(options(true, false, nullptr, {}));
    player->setPalette(kt::darkPalette());
    // Qt derives a whole palette from this one light colour, which makes the scheme light.
    player->setPalette(QPalette(QColor(240, 240, 240)));
    EXPECT_TRUE(player->glow()->isHidden());
    player->setPalette(kt::darkPalette());
    EXPECT_FALSE(player->glow()->isHidden());
}

TEST_F(PlayerTest, APictureFadesInOnceItMovesAndEveryNewClipStartsAgain) {
    int started = 0;
    auto player = make(options(false, false, nullptr, [&] { ++started; }));
    player->show();
    EXPECT_EQ(player->pictureOpacity(), 0);
    clock.advance(40ms);
    EXPECT_EQ(player->pictureOpacity(), 0) << "not before time moves past its first value";
    clock.advance(40ms);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(player->box().hasStarted());
    // A new URL resets the started state at once, before any frame of the new clip, so the next
    // start is counted afresh.
    player->setUrl("https://media.nzsl.nz/signs/other.mp4");
    EXPECT_FALSE(player->box().hasStarted());
    start();
    EXPECT_EQ(started, 2);
    EXPECT_FALSE(engine->currentFrame().empty());
    EXPECT_FALSE(player->surface()->frame().isNull());
}

// The engine learns the room the picture is painted in, in device pixels, and each new one.
TEST_F(PlayerTest, TheViewTellsTheEngineTheSizeItShowsFramesAt) {
    auto player = make(options(true, false, nullptr, {}));
    player->resize(300, 200);
    player->show();
    const qreal ratio = player->devicePixelRatioF();
    auto told = [&](int w, int h) {
        // Rounded up, so part of a device pixel counts as a whole one. At a ratio of 1.5, 300 ×
        // 200 becomes 450 × 300.
        return media::FrameSize{static_cast<int>(std::ceil(w * ratio)),
                                static_cast<int>(std::ceil(h * ratio))};
    };
    ASSERT_FALSE(engine->displaySizes.empty());
    EXPECT_EQ(engine->displaySizes.back(), told(300, 200));
    player->resize(640, 480);
    EXPECT_EQ(engine->displaySizes.back(), told(640, 480));
}

TEST_F(PlayerTest, AClickTogglesHalfSpeedWithItsBadgeAndTexts) {
    preferences.setReducesMotion(true);  // no fade: the screen shows the picture
    auto player = make(options(false, true, nullptr, {}));
    player->show();
    start();
    EXPECT_TRUE(player->playButton()->isHidden());
    EXPECT_EQ(player->accessibleName(), QStringLiteral("Video of the sign, looping"));
    click(*player);
    EXPECT_TRUE(player->isHalfSpeed());
    EXPECT_FALSE(player->halfSpeedBadge()->isHidden());
    EXPECT_EQ(player->halfSpeedBadge()->text(), QStringLiteral("½×"));
    EXPECT_EQ(engine->rate(), 0.5F);
    EXPECT_EQ(player->accessibleName(), QStringLiteral("Video of the sign, looping at half speed"));
    EXPECT_EQ(player->accessibleDescription(), QStringLiteral("Double tap for normal speed"));
    kt::saveScreen(*player, "video-player-half-speed");
    QTest::keyClick(player.get(), Qt::Key_Space);  // the keyboard presses it too
    EXPECT_FALSE(player->isHalfSpeed());
    EXPECT_TRUE(player->halfSpeedBadge()->isHidden());
    EXPECT_EQ(engine->rate(), 1.0F);
}

TEST_F(PlayerTest, ShownAgainTheViewForgetsHalfSpeedWithTheRate) {
    auto player = make(options(false, true, nullptr, {}));
    player->show();
    start();
    click(*player);
    ASSERT_TRUE(player->isHalfSpeed());
    player->hide();
    player->show();
    // The engine's rate and the view's half-speed state must be reset together; otherwise the
    // badge and the texts would claim half speed over a clip at full speed.
    EXPECT_EQ(engine->rate(), 1.0F);
    EXPECT_FALSE(player->isHalfSpeed());
    EXPECT_TRUE(player->halfSpeedBadge()->isHidden());
    EXPECT_EQ(player->accessibleName(), QStringLiteral("Video of the sign, looping"));
}

TEST_F(PlayerTest, WithoutTapToSlowThereIsNoClickActionNorPlayButton) {
    // Declared before the player, so it is destroyed after it; the player holds a pointer to it.
    ui::PlaybackTransport transport;
    auto player = make(options(false, false, &transport, {}));
    player->show();
    start();
    click(*player);
    EXPECT_FALSE(player->isHalfSpeed());
    transport.setPlaying(false);
    // Paused, yet no play button: the view has no click action here, so pausing and playing are
    // left to the transport.
    EXPECT_TRUE(player->playButton()->isHidden());
    EXPECT_EQ(player->accessibleName(), QStringLiteral("Video of the sign, paused"));
    EXPECT_EQ(player->accessibleDescription(), QStringLiteral("Double tap to play"));
}

TEST_F(PlayerTest, TheTransportPlaysStepsSlowsAndMirrorsThePlayer) {
    preferences.setReducesMotion(true);
    ui::PlaybackTransport transport;
    transport.step(1);  // a request from before the view was shown is never acted on
    transport.setPlaying(true);
    auto player = make(options(false, true, &transport, {}));
    player->show();
    start();
    EXPECT_TRUE(engine->steps.empty());
    EXPECT_TRUE(engine->isPlaying());

    transport.step(1);
    // A second, equal request. It must not be taken for the first, which is why the engine is
    // expected to have received two single steps.
    transport.step(1);
    EXPECT_EQ(engine->steps, (std::vector<std::int64_t>{1, 1}));
    // Stepping ends playback, and the play button appears because this player does take clicks.
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(player->playButton()->isHidden());
    EXPECT_EQ(player->accessibleName(), QStringLiteral("Video of the sign, paused"));
    kt::saveScreen(*player, "video-player-paused");

    transport.setRate(0.25F);
    EXPECT_FALSE(engine->isPlaying()) << "a rate while paused does not play";
    transport.setPlaying(true);
    EXPECT_TRUE(engine->isPlaying());
    // The rate chosen during the pause was kept and reaches the engine with playback.
    EXPECT_EQ(engine->rate(), 0.25F);

    transport.setMirrored(true);
    EXPECT_TRUE(player->surface()->isMirrored());

    // Every new clip starts playing, and the transport is told.
    transport.setPlaying(false);
    // The transport was paused just before, so only the change of clip can have set it playing
    // again.
    player->setUrl("https://media.nzsl.nz/signs/other.mp4");
    EXPECT_TRUE(transport.isPlaying());
    EXPECT_TRUE(engine->isPlaying());
}

TEST_F(PlayerTest, ScrolledOutOfSightOrMinimisedThePlayerHolds) {
    QScrollArea area;
    area.resize(420, 200);
    auto* content = new QWidget;
    content->resize(400, 1200);
    area.setWidget(content);
    auto player = make(options(false, false, nullptr, {}));
    player->setParent(content);
    player->setGeometry(0, 0, 400, 300);
    area.show();
    start();
    EXPECT_TRUE(engine->isPlaying());
    // 20 of 300 rows is a fraction of 0.067, and the player is expected to pause during the scroll
    // itself, with no clock step in between.
    area.verticalScrollBar()->setValue(280);  // 20 of 300 rows left on screen
    EXPECT_LT(ui::LoopingVideoPlayer::visibleFraction(*player), 0.15);
    EXPECT_FALSE(engine->isPlaying());
    // The area is 200 high, so even at the top no more than two thirds of the player shows; being
    // partly in view is enough to play.
    area.verticalScrollBar()->setValue(0);
    EXPECT_TRUE(engine->isPlaying());

    // The scroll position stays as it was, so it is the window's state alone that holds the player
    // and lets it go on.
    area.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(engine->isPlaying());
    area.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(engine->isPlaying());
    player.release();  // the scroll area owns it now
}

TEST_F(PlayerTest, ScreensOfThePlayerPlainAndKeyed) {
    preferences.setReducesMotion(true);  // no fade: the picture shows at once
    // The clip source then has an answer ready for this URL, so the keyed players below need not
    // wait for a future that nobody fulfils.
    clips.finished[signURL] = kt::liveKeyed(signURL);
    auto plain = make(options(false, false, nullptr, {}));
    plain->show();
    start();
    EXPECT_EQ(plain->pictureOpacity(), 1);
    EXPECT_FALSE(kt::saveScreen(*plain, "video-player-plain").isEmpty());

    for (const bool dark : {false, true}) {
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        backdrop.setPalette(dark ? kt::darkPalette() : QPalette(QColor(246, 246, 246)));
        auto* layout = new QVBoxLayout(&backdrop);
        // The picture has a transparent ground, so the saved screen shows the backdrop, and in the
        // dark pass the glow, behind the figure.
        auto keyed = make(options(true, false, nullptr, {}), true);
        keyed->setPalette(backdrop.palette());
        layout->addWidget(keyed.get());
        backdrop.resize(400, 300);
        backdrop.show();
        start();
        EXPECT_EQ(!keyed->glow()->isHidden(), dark);
        EXPECT_TRUE(keyed->surface()->isTransparent());
        EXPECT_FALSE(
            kt::saveScreen(backdrop, dark ? "video-player-keyed-dark" : "video-player-keyed-light")
                .isEmpty());
        // addWidget made the backdrop the player's parent. It deletes its children at the end of
        // each pass, so the pointer gives up its ownership.
        keyed.release();
    }
}

TEST(VideoSurface, FitsTheFrameKeepingItsShapeAndMirrorsAtOnce) {
    struct Case {
        QSizeF frame;
        QRectF bounds, expected;
    };
    // The smaller of the two scales wins and the rest is split evenly. 1080 × 1920 in 400 × 300
    // scales by 300 / 1920 = 0.15625 to a width of 168.75, leaving 115.625 on each side; 1280 ×
    // 720 in 400 × 400 scales by 0.3125 to a height of 225, leaving 87.5 above and below. A frame
    // without size gives an empty rectangle.
    for (const Case& c : {Case{{640, 480}, {0, 0, 400, 300}, {0, 0, 400, 300}},
                          Case{{1080, 1920}, {0, 0, 400, 300}, {115.625, 0, 168.75, 300}},
                          Case{{1280, 720}, {0, 0, 400, 400}, {0, 87.5, 400, 225}},
                          Case{{0, 0}, {0, 0, 400, 300}, {}}}) {
        EXPECT_EQ(ui::VideoSurface::fittedRect(c.frame, c.bounds), c.expected) << c.frame.width();
    }
    // A frame red on its left half and blue on its right.
    platform::Image frame = platform::Image::make(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = frame.row(y) + 4 * x;
            // Channel 0 is red and channel 2 blue, so the colour at one fixed point tells which
            // way round the frame is drawn.
            p[x < 20 ? 0 : 2] = 255;
            p[3] = 255;
        }
    ui::VideoSurface surface(false);
    surface.resize(40, 30);
    surface.setFrame(frame);
    // Renders the widget anew on each call. The point lies in the left half, well away from the
    // seam at column 20.
    const auto leftColour = [&] { return surface.grab().toImage().pixelColor(5, 15); };
    EXPECT_EQ(leftColour(), QColor(255, 0, 0));
    surface.setMirrored(true);
    EXPECT_EQ(leftColour(), QColor(0, 0, 255)) << "flipped at once, without animation";
}

TEST(PlaybackTransportBar, ControlsActOnTheTransportAndFollowIt) {
    ui::PlaybackTransport transport;
    ui::PlaybackTransportBar bar(transport);
    bar.resize(480, 32);
    bar.show();
    EXPECT_EQ(bar.QWidget::maximumWidth(), 480);
    EXPECT_EQ(bar.previousFrameButton()->accessibleName(), QStringLiteral("Previous Frame"));
    EXPECT_EQ(bar.previousFrameButton()->toolTip(), QStringLiteral("Previous frame (←)"));
    EXPECT_EQ(bar.nextFrameButton()->toolTip(), QStringLiteral("Next frame (→)"));
    EXPECT_EQ(bar.playPauseButton()->toolTip(), QStringLiteral("Play or pause (Space)"));
    EXPECT_EQ(bar.mirrorButton()->accessibleName(), QStringLiteral("Mirror"));
    EXPECT_EQ(bar.playPauseButton()->accessibleName(), QStringLiteral("Pause"));
    QStringList segments;
    for (auto* segment : bar.speedSegments())
        segments << segment->text();
    EXPECT_EQ(segments, (QStringList{"¼×", "½×", "¾×", "1×"}));
    // The last segment, 1×, is the transport's rate from the start.
    EXPECT_TRUE(bar.speedSegments()[3]->isChecked());
    kt::saveScreen(bar, "transport-bar-playing");

    QTest::mouseClick(bar.nextFrameButton(), Qt::LeftButton);
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_EQ(bar.playPauseButton()->accessibleName(), QStringLiteral("Play"));
    EXPECT_STREQ(bar.playPauseSymbol(), "play.fill");
    // The first number counts the requests and the second is the direction. The count makes two
    // equal steps differ, {1, 1} and then {2, 1}, so whoever follows the transport can notice the
    // second.
    EXPECT_EQ(transport.step(), (ui::PlaybackTransport::Step{1, 1}));
    QTest::mouseClick(bar.nextFrameButton(), Qt::LeftButton);
    EXPECT_EQ(transport.step(), (ui::PlaybackTransport::Step{2, 1}));
    QTest::mouseClick(bar.previousFrameButton(), Qt::LeftButton);
    EXPECT_EQ(transport.step(), (ui::PlaybackTransport::Step{3, -1}));

    QTest::mouseClick(bar.speedSegments()[1], Qt::LeftButton);
    EXPECT_EQ(transport.rate(), 0.5F);
    // Moves to the next speed of the list, and this time the change comes from the transport, so
    // the bar has to move its mark itself.
    transport.faster();
    EXPECT_EQ(transport.rate(), 0.75F);
    EXPECT_TRUE(bar.speedSegments()[2]->isChecked());
    EXPECT_FALSE(bar.speedSegments()[1]->isChecked());
    // A click on a checkable button would normally uncheck it, which would leave no speed marked.
    QTest::mouseClick(bar.speedSegments()[2], Qt::LeftButton);
    EXPECT_TRUE(bar.speedSegments()[2]->isChecked()) << "the chosen segment stays chosen";
    // Between ¼× and ½×: the rate is accepted as it is and not moved to the nearest segment, while
    // speedText falls back to 1×.
    transport.setRate(0.3F);
    for (auto* segment : bar.speedSegments())
        EXPECT_FALSE(segment->isChecked()) << "an off-list rate checks no segment";
    EXPECT_EQ(ui::PlaybackTransportBar::speedText(0.3F), QStringLiteral("1×"));

    transport.setMirrored(true);
    EXPECT_TRUE(bar.mirrorButton()->isChecked());
    QTest::mouseClick(bar.mirrorButton(), Qt::LeftButton);
    EXPECT_FALSE(transport.isMirrored());

    // The frame steps above left the transport paused, so this click plays.
    QTest::mouseClick(bar.playPauseButton(), Qt::LeftButton);
    EXPECT_TRUE(transport.isPlaying());
    transport.setPlaying(false);
    transport.setRate(0.5F);
    kt::saveScreen(bar, "transport-bar-paused-half-speed");
}

// The clips are written once for the suite and only read by its tests. The worker has no threads,
// so a file is measured inside the call that asks for it, and the result waits on `main` for
// runPending.
struct RatioTest : ::testing::Test {
    static void SetUpTestSuite() {
        folder = new kt::TempDir();
        kt::writeColourClip(folder->path() / "plain.mp4", 640, 480, 10, 2);
        // Stored 1920 × 1080, shown upright after a quarter turn.
        kt::writeColourClip(folder->path() / "turned.mp4", 1080, 1920, 10, 2, 90);
        kt::writeAudioOnlyFile(folder->path() / "sound.wav");
    }
    static void TearDownTestSuite() { delete folder; }
    static inline kt::TempDir* folder = nullptr;
    ui::ManualExecutor main;
    ui::Worker inline_{0};
};

TEST_F(RatioTest, TheDisplayRatioTurnsWithTheTrack) {
    struct Case {
        const char* file;
        std::optional<double> ratio;
    };
    // The turned clip must give 1080 / 1920 = 0.5625; ignoring its rotation would give 1.78 from
    // the stored frames. A file without video and a file that does not exist both give no ratio.
    for (const Case& c : {Case{"plain.mp4", 4.0 / 3.0}, Case{"turned.mp4", 0.5625},
                          Case{"sound.wav", std::nullopt}, Case{"missing.mp4", std::nullopt}}) {
        const auto ratio = ui::displayAspectRatio(folder->path() / c.file);
        // Fatal, so the comparison below never reads an expected ratio that is empty.
        ASSERT_EQ(ratio.has_value(), c.ratio.has_value()) << c.file;
        if (ratio) {
            EXPECT_NEAR(*ratio, *c.ratio, 1e-9) << c.file;
        }
    }
}

TEST_F(RatioTest, TheRecordingKeepsItsOldShapeUntilTheNewOneIsMeasured) {
    auto engine = std::make_unique<kt::FakePlayerEngine>(main);
    // The clip source and the preferences are null: this view shows a plain local file and is
    // given just the clock and the worker.
    ui::RecordedVideo video(folder->path() / "sound.wav", std::move(engine),
                            {&main, &inline_, nullptr, nullptr});
    main.runPending();
    EXPECT_FALSE(video.ratio().ratio());
    // Without a measured ratio the height follows from 4:3, so 480 / 4 × 3 = 360.
    EXPECT_EQ(video.heightForWidth(480), 360) << "audio only: framed 4:3";
    video.setFile(folder->path() / "turned.mp4");
    EXPECT_EQ(video.heightForWidth(480), 360) << "the old shape until measured";
    main.runPending();
    // 270 / 0.5625 = 480, the new shape, applied only now that the posted result has run.
    EXPECT_EQ(video.heightForWidth(270), 480);
    // The width is capped before the division: 480 / 0.5625 = 853.3, so 853 and not the 1778 that
    // 1000 would give.
    EXPECT_EQ(video.heightForWidth(1000), std::lround(480 / 0.5625)) << "at most 480 wide";
    video.resize(600, 400);
    video.show();
    EXPECT_LE(video.player()->width(), 480);
    // Here the height is the limit, since 400 rows allow at most 225 columns. The tolerances, here
    // and for the position, take up the rounding to whole pixels.
    EXPECT_NEAR(double(video.player()->width()) / video.player()->height(), 0.5625, 0.01);
    EXPECT_NEAR(video.player()->x(), (600 - video.player()->width()) / 2.0, 1) << "centred";
    // The fake engine's item is 0 while nothing is installed, so another value shows that the file
    // reached the engine.
    EXPECT_FALSE(video.player()->box().engine().currentItem() == 0);
}

}  // namespace
