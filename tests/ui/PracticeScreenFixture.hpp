#pragma once
// The practice page offscreen, for the page's and the run view's tests: the main dictionary
// fixture, an application context whose background work runs inline and whose results are
// applied on a manual main thread, a scripted scorer, a fake recorder and stand-ins for the
// videos. Clicks, keys and pastes go through QTest; every phase is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DictionaryFixtures.hpp"
#include "FakeRecorder.hpp"
#include "PracticeFakes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/PracticeScreen.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"

namespace korvala::testing {

class NoBackend final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus accountStatus() override { return userdata::AccountStatus::available; }
};

struct PracticePage {
    TempDir folder;
    std::shared_ptr<data::DictionaryStore> dictionary = openFixtureStore(folder.path());
    std::unique_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    ui::ManualExecutor mainThread;
    std::shared_ptr<ScriptedScorer> scorer = std::make_shared<ScriptedScorer>();
    bool selfMarking = false;
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    bool withRecorder = true;
    bool withDictionary = true;
    bool groupAvailable = true;
    bool costly = true;
    std::filesystem::path kept = folder.path() / "group" / "Recordings";
    std::filesystem::path scratchParent = folder.path() / "tmp";
    std::vector<std::string> prepared;
    std::vector<ui::PracticeViewServices::Recordings> reviews;
    int savedScreens = 0;

    std::unique_ptr<ui::AppContext> app;
    std::unique_ptr<ui::WindowContext> window;
    std::unique_ptr<ui::PracticeScreen> screen;

    ui::PracticeScreen& make() {
        ui::AppContext::Services services;
        services.sync = std::make_shared<userdata::SyncMonitor>("c", std::make_shared<NoBackend>());
        services.updater = std::make_shared<ui::DictionaryUpdater>(
            data::DatabaseLocation(folder.path()),
            [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
        services.defaults = defaults;
        if (withDictionary)
            services.dictionary = dictionary;
        app = std::make_unique<ui::AppContext>(std::move(services), mainThread, 0);
        window = std::make_unique<ui::WindowContext>(*app, std::make_unique<ui::Router>(false));

        ui::PracticeModel::Services model;
        model.chooseScorer = [this] {
            if (selfMarking)
                return practice::ScorerSelection{
                    std::make_shared<practice::SelfAssessmentScorer>(),
                    practice::OnDeviceScorer::Availability::modelNotReady};
            return practice::ScorerSelection{
                scorer, practice::OnDeviceScorer::Availability::deviceNotEligible};
        };
        model.scratchParent = scratchParent;
        model.openSavedRecordings = [this]() -> std::optional<media::SavedRecordings> {
            if (!groupAvailable)
                return std::nullopt;
            return media::SavedRecordings(kept);
        };
        model.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
        };
        model.sessionSeed = 7;

        ui::PracticeViewServices views;
        views.mainThread = &mainThread;
        views.worker = &app->workers().general;
        views.dictionary = &app->dictionary();
        views.dictionaryWorker = &app->workers().dictionary;
        views.router = &window->router();
        views.recorder = withRecorder ? recorder : nullptr;
        views.results = userData.get();
        // Stand-ins that carry what they show in their object name.
        views.makePlayer = [](const std::string& url, ui::LoopingVideoPlayer::Options,
                              QWidget* parent) -> QWidget* {
            auto* label = new QLabel(QStringLiteral("video"), parent);
            label->setObjectName(QString::fromStdString(url));
            label->setAutoFillBackground(true);
            label->setStyleSheet(QStringLiteral("background: #223;"));
            return label;
        };
        views.makeRecording = [](const std::filesystem::path& file, QWidget* parent) -> QWidget* {
            auto* label = new QLabel(QStringLiteral("take"), parent);
            label->setObjectName(QString::fromStdString(file.string()));
            label->setMinimumHeight(120);
            return label;
        };
        views.prepareClip = [this](const std::string& url) { prepared.push_back(url); };
        views.networkIsCostly = [this] { return costly; };
        screen =
            std::make_unique<ui::PracticeScreen>(*app, *window, std::move(model), std::move(views));
        screen->setOpenRecordingReview(
            [this](const ui::PracticeViewServices::Recordings& r) { reviews.push_back(r); });
        screen->setOpenSavedRecordings([this] { ++savedScreens; });
        screen->resize(820, 760);
        screen->show();
        mainThread.runPending();
        return *screen;
    }

    ui::PracticeModel& model() { return screen->model(); }
    ui::PracticeRunView& run() { return *screen->runView(); }
    const ui::PracticeRunView::SentenceParts& parts() { return run().sentence(); }

    void signing(bool keeps = false) {
        defaults->set("practice.direction", "englishToNZSL");
        defaults->set("practice.keepsRecordings", keeps);
    }
    void start() {
        QTest::mouseClick(screen->startButton(), Qt::LeftButton);
        mainThread.runPending();
    }
    // A take of the current sentence, as the capture section hands one over.
    std::filesystem::path take() {
        const auto current = *model().session()->current();
        auto path = model().scratch()->nextClip(model().session()->completedCount());
        std::ofstream(path) << "movie";
        model().addRecording(media::CaptureClip(path, std::chrono::seconds(2)), current);
        return path;
    }
    void rate(ui::HandRatingPicker* picker, int stars) {
        QTest::mouseClick(picker->buttons()[static_cast<std::size_t>(stars - 1)], Qt::LeftButton);
        mainThread.runPending();
    }
    void tour(const std::string& name) {
        QApplication::processEvents();
        EXPECT_FALSE(saveScreen(*screen, name).isEmpty()) << name;
    }
};

inline bool shown(const QWidget* widget) {
    return widget && widget->isVisible();
}

}  // namespace korvala::testing
