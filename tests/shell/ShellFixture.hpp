#pragma once
// An application context for the shell's windows: the main fixture's dictionary, the learner's
// data in memory (or none), a manual main thread and inline workers, and a local-only sync.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <memory>

#include "../saved/SavedFixture.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/shell/ScreenFactory.hpp"
#include "korvala/userdata/SyncBackend.hpp"

namespace korvala::ui::testing {

/// Every clip is ready at once: nothing is fetched.
class ReadyClips final : public media::SignMediaLoading {
  public:
    void prepare(const std::string&) const override {}
};

/// The application's screens with a stand-in for each sign video and no posters: nothing is
/// streamed or keyed.
class OfflineScreens : public ScreenFactory {
  public:
    using ScreenFactory::ScreenFactory;
    static Maker maker() {
        return [](WindowContext& window) { return std::make_unique<OfflineScreens>(window); };
    }

  protected:
    SignViewServices signViews(BrowserEnvironment browser) override {
        auto views = ScreenFactory::signViews(browser);
        views.mediaLoader = std::make_shared<ReadyClips>();
        views.makePlayer = standInPlayer;
        views.prepareClip = [](const std::string&) {};
        views.posterSources = {[] { return true; }, [](const std::string&) { return std::nullopt; },
                               [](const std::string&) { return std::nullopt; },
                               [](const std::string&) { return std::nullopt; }};
        return views;
    }
    WelcomeView::Services welcomeServices() override {
        WelcomeView::Services services;
        services.makePlayer = standInPlayer;
        services.prepareClip = [](const std::string&) {};
        return services;
    }
    DailyChallengeScreen::Services challengeServices() override {
        auto services = ScreenFactory::challengeServices();
        // No daily files: the page says there is no challenge today, and nothing is fetched.
        services.model.openPlanStore = [] { return std::nullopt; };
        services.makePlayer = standInPlayer;
        return services;
    }

  private:
    static QWidget* standInPlayer(const std::string&, LoopingVideoPlayer::Options,
                                  QWidget* parent) {
        auto* stand = new QLabel(parent);
        stand->setObjectName(QStringLiteral("standInPlayer"));
        stand->setAutoFillBackground(true);
        QPalette p = stand->palette();
        p.setColor(QPalette::Window, QColor(70, 110, 160));
        stand->setPalette(p);
        stand->setMinimumSize(320, 240);
        return stand;
    }
};

class ShellFixture : public ::testing::Test {
  protected:
    // The daily files and defaults of the application group are this test's own.
    ShellFixture() { qputenv("KORVALA_GROUP_CONTAINER", folder.path().string().c_str()); }

    /// The context, made on first use; `withUserData` false leaves the learner's data absent.
    AppContext& app(bool withUserData = true) {
        if (!app_) {
            AppContext::Services services;
            services.dictionary = sharedDictionary();
            if (withUserData)
                services.userData = userData;
            services.sync = std::make_shared<userdata::SyncMonitor>(
                "c", std::make_shared<userdata::LocalSyncBackend>());
            services.updater = std::make_shared<DictionaryUpdater>(
                data::DatabaseLocation(folder.path()),
                [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
            services.defaults = std::make_shared<platform::MemoryDefaults>();
            app_ = std::make_unique<AppContext>(std::move(services), mainThread, 0);
        }
        return *app_;
    }
    void settle() {
        mainThread.runPending();
        QApplication::processEvents();
    }

    korvala::testing::TempDir folder{"korvala-shell"};
    std::shared_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    ManualExecutor mainThread;

  private:
    std::unique_ptr<AppContext> app_;
};

}  // namespace korvala::ui::testing

namespace korvala::ui::testing {

/// A dark desktop palette, as a dark theme gives the application.
inline QPalette darkDesktopPalette() {
    QPalette palette(QColor(45, 45, 48), QColor(32, 32, 34));
    palette.setColor(QPalette::Base, QColor(28, 28, 30));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    palette.setColor(QPalette::Highlight, QColor(53, 132, 228));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

}  // namespace korvala::ui::testing
