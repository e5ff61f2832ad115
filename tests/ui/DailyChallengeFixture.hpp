/*
 * Puts a daily challenge page on screen with its stores, web replies, clock and haptics under a
 * test's control. A test sets a World's switches, plan and stored rows first, then calls open(),
 * which builds the page and applies its first load. After that it drives the page with write() and
 * choose(), and runs mainThread so that results such as a score reach the page and the store.
 * Pages opened from one World share its stores, so a second page finds what the first one stored.
 */
#pragma once
// The daily challenge page over the main dictionary fixture, a plan store in a temporary folder,
// an in-memory learner's store, a fake web client and inline work applied on a manual main
// thread, for the tests of what the page shows and of answering it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/practice/DailyChallengeScreen.hpp"

namespace korvala::testing {

class NoSync final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus accountStatus() override { return userdata::AccountStatus::available; }
};

// Keeps each call in order, so comparing the whole list also catches feedback given twice for one
// score.
struct CountedFeedback final : ui::HapticFeedback {
    std::vector<ui::SensoryFeedback> given;
    void perform(ui::SensoryFeedback feedback) override { given.push_back(feedback); }
};

struct World {
    using Screen = ui::DailyChallengeScreen;
    // 2026-03-05 12:00 in New Zealand (daylight time, UTC+13).
    static constexpr std::chrono::sys_seconds noonOnTheFifth{
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(23)};
    static constexpr const char* scoringURL = "https://scoring.example.test/daily/score";
    // The local day of the fixed clock: 23:00 UTC on 4 March plus 13 hours is noon on 5 March. A
    // page that took the UTC day would look for 2026-03-04 and miss the plan.
    static constexpr const char* today = "2026-03-05";

    TempDir folder;
    // Opened inside folder, so folder has to be declared first; it is then also removed last.
    std::shared_ptr<data::DictionaryStore> dictionary = openFixtureStore(folder.path());
    daily::PlanStore planStore{folder.path() / "Daily"};
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    ui::ManualExecutor mainThread;
    CountedFeedback feedback;
    int planReads = 0;  // one per load
    struct Player {
        std::string url;
        bool keyed;
        bool tapToSlow;
        ui::PlaybackTransport* transport;
    };
    std::vector<Player> players;
    // This and withUserData are read only when open() first builds app; changing them later has no
    // effect. The switches below are read at each open().
    bool withDictionary = true;
    bool withUserData = true;
    /// No scorer but the learner: no key store, so neither remote nor hosted scoring.
    bool selfMarking = false;
    /// The page's own players over these keyed clips, in place of the stand-ins.
    bool realPlayers = false;
    ui::KeyedClipSource* clips = nullptr;
    // Declared after what they are built on, so they are destroyed first, and window before app.
    std::unique_ptr<ui::AppContext> app;
    std::unique_ptr<ui::WindowContext> window;

    World() { http->fail(platform::HttpError::Kind::cannotConnect); }

    void plan(std::optional<std::string> hint) {
        planStore.save(daily::DailyChallenge{today, 2, 2, 1, std::move(hint)});
    }
    void scoreReplies(int status, std::string body) {
        http->reply(scoringURL, FakeReply::answer(status, std::move(body)));
    }
    // The day a row counts for comes from day alone; age only moves its timestamp back from the
    // real clock, not from the page's fixed one. stored(today, 5, 0) is a machine score of five
    // with no self-rating.
    userdata::PracticeResult stored(std::string day, int machine, int self,
                                    std::chrono::seconds age = std::chrono::seconds(0)) {
        return userData->insertPracticeResult(
            {2, 2, machine, self, "hosted", userdata::currentInstant() - age, std::move(day)});
    }
    std::vector<std::string> storedDays() {
        std::vector<std::string> days;
        for (const auto& row : userData->practiceResults())
            days.push_back(row.challengeDay);
        return days;
    }

    std::unique_ptr<Screen> open() {
        if (!app) {
            ui::AppContext::Services services;
            services.sync =
                std::make_shared<userdata::SyncMonitor>("c", std::make_shared<NoSync>());
            services.updater = std::make_shared<ui::DictionaryUpdater>(
                data::DatabaseLocation(folder.path()),
                [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
            services.defaults = defaults;
            services.http = http;
            services.secrets = std::make_shared<platform::MemorySecretStore>();
            if (withDictionary)
                services.dictionary = dictionary;
            if (withUserData)
                services.userData = userData;
            app = std::make_unique<ui::AppContext>(std::move(services), mainThread, 0);
            window = std::make_unique<ui::WindowContext>(*app, std::make_unique<ui::Router>(false));
        }
        Screen::Services services = Screen::servicesOf(*app, *window, clips);
        // A reference into services, so the changes below travel with it when it is moved into the
        // page.
        auto& model = services.model;
        if (selfMarking)
            model.secrets = nullptr;
        // Captures this, as makePlayer does, so a page must be gone before its World is.
        model.openPlanStore = [this]() -> std::optional<daily::PlanStore> {
            ++planReads;
            return planStore;
        };
        model.challengeURL = "https://web.example.test/daily/challenge.json";
        model.now = [] { return noonOnTheFifth; };
        // Every other name reads as unset, so the machine's own environment cannot change a
        // result.
        model.environment = [](std::string_view name) -> std::optional<std::string> {
            return name == "KORVALA_SCORER" ? std::optional<std::string>("self") : std::nullopt;
        };
        model.languageModels = std::make_shared<practice::UnavailableLanguageModelProvider>();
        model.scoringURL = scoringURL;
        if (!realPlayers)
            services.makePlayer = [this](const std::string& url,
                                         ui::LoopingVideoPlayer::Options options, QWidget* parent) {
                players.push_back({url, options.keyed, options.tapToSlow, options.transport});
                auto* standIn = new QLabel(QStringLiteral("clip"), parent);  // dark, for the tour
                standIn->setAlignment(Qt::AlignCenter);
                standIn->setStyleSheet(QStringLiteral("background: #30363a; color: #9aa4a8;"));
                return standIn;
            };
        services.haptics = &feedback;
        auto screen = std::make_unique<Screen>(*app, *window, std::move(services));
        screen->resize(600, 1000);
        screen->show();
        // Applies the load queued while the page was built, so the caller gets a page already in
        // its first phase.
        mainThread.runPending();
        return screen;
    }

    // Types at the cursor and replaces nothing: a test that wants a new answer clears the field
    // first.
    void write(Screen& screen, const QString& text) {
        screen.attemptField()->setFocus();
        QTest::keyClicks(screen.attemptField(), text);
    }
    // A failed check returns from this function only, and the calling test runs on.
    static void choose(QMessageBox* box, const QString& title) {
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title)
                return button->click();
        FAIL() << "no button " << title.toStdString();
    }
    // Needs an earlier open(), since window is null until then.
    bool retakePublished() const { return window->focusedValues().retakeChallenge().has_value(); }
    // Runs pending work and moves the clock two seconds, so a score still on its way would arrive.
    // To picture that moment, tests call the free saveScreen instead.
    void saveScreen(Screen& screen, const std::string& name) {
        // What the event loop would have done by now: parts shown, laid out, their loads applied
        // and the score card's hands filled.
        QCoreApplication::sendPostedEvents();
        mainThread.runPending();
        mainThread.advance(std::chrono::seconds(2));
        QCoreApplication::sendPostedEvents();
        // Qualified because the bare name would find this member and recurse without end.
        korvala::testing::saveScreen(screen, name);
    }
    // Asks whether the part would show if the page did, so one scrolled out of sight still counts;
    // a null part does not.
    static bool shows(const QWidget* part, const Screen& screen) {
        return part && part->isVisibleTo(&screen);
    }
};

struct ChallengePage : ::testing::Test, World {};

}  // namespace korvala::testing
