#pragma once
// A window's worth of sign-page services over the main dictionary fixture, with a manual main
// thread, an inline worker, a media loader the test scripts, and a stand-in for the player.
#include <QApplication>
#include <QLabel>
#include <map>
#include <memory>
#include <string>

#include "DictionaryFixtures.hpp"
#include "Palettes.hpp"
#include "TempDir.hpp"
#include "korvala/media/SignMediaError.hpp"
#include "korvala/platform/NotificationCenter.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/live/AppNotifications.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::testing {

/// Plays every clip unless told otherwise: "offline", or an unplayable message.
class ScriptedMediaLoader final : public media::SignMediaLoading {
  public:
    void prepare(const std::string& url) const override {
        std::lock_guard lock(mutex_);
        prepared_.push_back(url);
        auto found = outcomes_.find(url);
        if (found == outcomes_.end())
            return;
        if (found->second == "offline")
            throw media::SignMediaError::offline();
        throw media::SignMediaError::unplayable(found->second);
    }
    void set(const std::string& url, std::string outcome) {
        std::lock_guard lock(mutex_);
        outcomes_[url] = std::move(outcome);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        outcomes_.clear();
    }
    std::vector<std::string> prepared() const {
        std::lock_guard lock(mutex_);
        return prepared_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> outcomes_;
    mutable std::vector<std::string> prepared_;
};

struct SignWidgetFixture {
    TempDir dir;
    std::shared_ptr<data::DictionaryStore> store = openFixtureStore(dir.path());
    ui::DictionaryHandle handle{store};
    ui::ManualExecutor mainThread;
    ui::Worker worker{0};
    std::unique_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    ui::FocusedValues focused;
    ui::Router router{false};
    ui::PlaybackTransport transport;
    platform::NotificationCenter centre;
    ui::AppNotifications notifications{centre, mainThread};
    std::shared_ptr<ScriptedMediaLoader> loader = std::make_shared<ScriptedMediaLoader>();
    std::vector<std::string> preparedClips;
    std::vector<std::string> playersMade;
    bool costly = true;
    ui::SignPageReads reads;
    std::optional<media::IllustrationStore> illustrations;  ///< none unless a test writes some

    ui::SignPageServices pageServices() {
        return ui::SignPageServices{handle,         mainThread, worker, userData.get(),
                                    userData.get(), &focused,   reads};
    }

    ui::SignViewServices viewServices(bool withTransport = true) {
        ui::SignViewServices s;
        s.mainThread = &mainThread;
        s.worker = &worker;
        s.illustrations = illustrations;
        s.mediaLoader = loader;
        s.transport = withTransport ? &transport : nullptr;
        s.router = &router;
        s.notifications = &notifications;
        s.posterSources = {[this] { return costly; },
                           [](const std::string&) { return std::nullopt; },
                           [](const std::string&) { return poster(QColor(40, 120, 90)); },
                           [](const std::string&) {
                               keying::KeyedClipPreparation prepared;
                               prepared.keyedPoster = poster(QColor(120, 90, 40));
                               return std::optional(prepared);
                           }};
        s.prepareClip = [this](const std::string& url) { preparedClips.push_back(url); };
        s.makePlayer = [this](const std::string& url, ui::LoopingVideoPlayer::Options options,
                              QWidget* parent) -> QWidget* {
            playersMade.push_back(url);
            auto* stand = new QLabel(QString::fromStdString(url), parent);
            stand->setAlignment(Qt::AlignCenter);
            stand->setAutoFillBackground(true);
            QPalette p = stand->palette();
            p.setColor(QPalette::Window, QColor(70, 110, 160));
            p.setColor(QPalette::WindowText, Qt::white);
            stand->setPalette(p);
            stand->setProperty("tapToSlow", options.tapToSlow);
            stand->setProperty("keyed", options.keyed);
            if (options.onStart)
                onStart = options.onStart;
            return stand;
        };
        s.rows.userData = userData.get();
        s.rows.queryContainer = userData.get();
        s.rows.mainThread = &mainThread;
        return s;
    }
    std::function<void()> onStart;

    static platform::Image poster(QColor colour) {
        auto image = platform::Image::make(80, 60);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                auto* p = image.row(y) + 4 * x;
                const bool figure = (x - 40) * (x - 40) + (y - 26) * (y - 26) < 150 ||
                                    (y > 36 && std::abs(x - 40) < 18);
                p[0] = figure ? 250 : colour.red();
                p[1] = figure ? 220 : colour.green();
                p[2] = figure ? 190 : colour.blue();
                p[3] = 255;
            }
        return image;
    }

    /// Runs posted work until nothing is left.
    void settle() {
        for (int i = 0; i < 8; ++i) {
            mainThread.runPending();
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }
};

}  // namespace korvala::testing
