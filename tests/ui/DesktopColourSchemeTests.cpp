// The desktop's dark setting: the portal's appearance setting read over a bus of the test's own
// (at start and as it changes), KDE's colour scheme where the portal says nothing, and the
// style's palette kept where the desktop is light or silent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <fstream>

#include "FakePortal.hpp"
#include "PrivateBus.hpp"
#include "TempDir.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/DesktopColourScheme.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;

template <typename F>
bool eventually(F done) {
    QDeadlineTimer deadline(30000);  // however loaded the machine
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

ColourScheme applicationScheme() {
    return colourScheme(QApplication::palette());
}

class DesktopColourSchemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        style = QApplication::palette();
        ASSERT_EQ(colourScheme(style), ColourScheme::light) << "the test's style starts light";
    }
    void TearDown() override { QApplication::setPalette(style); }

    DesktopColourScheme::Sources on(const QString& address, QString desktop = {}) {
        return {address, std::move(desktop), QString::fromStdString(folder.path().string())};
    }
    void writeKdeGlobals(const std::string& window) {
        std::ofstream(folder / "kdeglobals") << "[General]\nColorScheme=Some\n\n[Colors:Window]\n"
                                             << "BackgroundNormal=" << window << "\n";
    }

    QPalette style;
    kt::TempDir folder{"korvala-colour-scheme"};
};

TEST_F(DesktopColourSchemeTest, ThePortalsDarkSettingTurnsThePaletteDarkAndBackAtRunTime) {
    kt::PrivateBus bus(folder.path());
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    for (const bool knowsReadOne : {true, false}) {
        SCOPED_TRACE(knowsReadOne ? "ReadOne" : "only the older Read");
        kt::FakePortal portal(bus.address, 1, knowsReadOne);
        ASSERT_TRUE(portal.registered());
        DesktopColourScheme follower(*qApp, on(bus.address));
        ASSERT_TRUE(eventually([&] { return follower.portalAnswered(); }));
        EXPECT_EQ(follower.preference(), DesktopColourPreference::dark);
        EXPECT_EQ(applicationScheme(), ColourScheme::dark);
        const QPalette dark = QApplication::palette();
        EXPECT_GE(contrastRatio(dark.color(QPalette::WindowText), dark.color(QPalette::Window)),
                  4.5);
        EXPECT_GE(contrastRatio(dark.color(QPalette::Text), dark.color(QPalette::Base)), 4.5);

        // The learner turns the desktop light, then back to dark, while the program runs.
        portal.change(0);
        ASSERT_TRUE(eventually([&] { return applicationScheme() == ColourScheme::light; }));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), style.color(QPalette::Window));
        EXPECT_EQ(follower.preference(), DesktopColourPreference::none);
        portal.change(1);
        ASSERT_TRUE(eventually([&] { return applicationScheme() == ColourScheme::dark; }));
        portal.change(2);
        ASSERT_TRUE(eventually([&] { return applicationScheme() == ColourScheme::light; }));
        EXPECT_EQ(follower.preference(), DesktopColourPreference::light);
    }
}

TEST_F(DesktopColourSchemeTest, WithoutAPortalThePaletteStaysAsTheStyleGaveIt) {
    kt::PrivateBus bus(folder.path());
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    {
        DesktopColourScheme follower(*qApp, on(bus.address, QStringLiteral("GNOME")));
        ASSERT_TRUE(eventually([&] { return follower.portalAnswered(); }));
        EXPECT_EQ(follower.preference(), DesktopColourPreference::none);
        EXPECT_EQ(QApplication::palette(), style);
    }
    // A portal that states no preference leaves it so too.
    kt::FakePortal portal(bus.address, 0);
    DesktopColourScheme follower(*qApp, on(bus.address));
    ASSERT_TRUE(eventually([&] { return follower.portalAnswered(); }));
    EXPECT_GE(portal.questions(), 1);
    EXPECT_EQ(QApplication::palette(), style);
    // No bus at all is the same.
    DesktopColourScheme unconnected(*qApp, on(QStringLiteral("unix:path=/nonexistent/bus")));
    EXPECT_TRUE(unconnected.portalAnswered());
    EXPECT_EQ(QApplication::palette(), style);
}

TEST_F(DesktopColourSchemeTest, OnKdeWithoutThePortalsWordTheColourSchemeDecides) {
    kt::PrivateBus bus(folder.path());
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    writeKdeGlobals("35,38,41");  // a dark scheme's window
    {
        DesktopColourScheme follower(*qApp, on(bus.address, QStringLiteral("KDE")));
        ASSERT_TRUE(eventually([&] { return follower.portalAnswered(); }));
        EXPECT_EQ(follower.preference(), DesktopColourPreference::dark);
        EXPECT_EQ(applicationScheme(), ColourScheme::dark);
    }
    QApplication::setPalette(style);
    // Elsewhere the KDE file is not the desktop's setting.
    DesktopColourScheme gnome(*qApp, on(bus.address, QStringLiteral("ubuntu:GNOME")));
    ASSERT_TRUE(eventually([&] { return gnome.portalAnswered(); }));
    EXPECT_EQ(applicationScheme(), ColourScheme::light);
}

TEST(DesktopColourPreference, PortalValuesAndKdeWindowColours) {
    EXPECT_EQ(colourPreferenceOf(0), DesktopColourPreference::none);
    EXPECT_EQ(colourPreferenceOf(1), DesktopColourPreference::dark);
    EXPECT_EQ(colourPreferenceOf(2), DesktopColourPreference::light);
    EXPECT_EQ(colourPreferenceOf(7), DesktopColourPreference::none);

    kt::TempDir home("korvala-kdeglobals");
    const QString config = QString::fromStdString(home.path().string());
    EXPECT_EQ(kdeColourPreference(config), std::nullopt);  // no file
    struct Case {
        const char* entry;
        std::optional<DesktopColourPreference> preference;
    };
    for (const auto& c : {Case{"BackgroundNormal=35,38,41", DesktopColourPreference::dark},
                          Case{"BackgroundNormal=239,240,241", DesktopColourPreference::light},
                          Case{"BackgroundNormal = 20, 20, 20", DesktopColourPreference::dark},
                          Case{"BackgroundNormal=dark", std::nullopt},
                          Case{"BackgroundNormal=300,0,0", std::nullopt},
                          Case{"ForegroundNormal=35,38,41", std::nullopt}}) {
        std::ofstream(home / "kdeglobals") << "[Colors:Button]\nBackgroundNormal=0,0,0\n"
                                           << "[Colors:Window]\n"
                                           << c.entry << "\n";
        EXPECT_EQ(kdeColourPreference(config), c.preference) << c.entry;
    }
}

}  // namespace
}  // namespace korvala::ui
