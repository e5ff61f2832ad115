#pragma once
// A private home for one run of the whole application on the shipped sample dictionary: its own
// application-group container, caches, learner's data and defaults in a temporary folder, and
// the environment the screens read to find them pointed there while it lives. And the wait such
// a test makes for the real event loop to bring something about.
#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "TempDir.hpp"
#include "korvala/app/CompositionRoot.hpp"

namespace korvala::testing {

/// Runs the event loop until `done` holds or `milliseconds` have gone; whether it holds.
template <typename F>
bool eventually(F done, int milliseconds = 15000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

class PrivateHome {
  public:
    explicit PrivateHome(const char* prefix) : folder_(prefix) {
        // The screens that find the daily files and caches by themselves find this home's own.
        for (const char* name : {"KORVALA_GROUP_CONTAINER", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            saved_.emplace_back(name, qgetenv(name));
        qputenv("KORVALA_GROUP_CONTAINER", (path() / "group").string().c_str());
        qputenv("XDG_CACHE_HOME", (path() / "cache").string().c_str());
        qputenv("XDG_DATA_HOME", (path() / "data").string().c_str());
    }
    ~PrivateHome() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

    /// How the program starts in this home, with the stand-in recorder, the given key store and
    /// HTTP session.
    app::StartOptions options(std::shared_ptr<platform::SecretStore> secrets,
                              std::shared_ptr<platform::HttpClient> http) const {
        namespace fs = std::filesystem;
        app::StartOptions o;
        o.groupContainer = path() / "group";
        fs::create_directories(o.groupContainer);
        o.standardDefaultsFile = path() / "config" / "defaults.json";
        o.shippedDictionary = fs::path(KORVALA_BUILD_SHARE_DIR) / "nzsl.db";
        o.resources = KORVALA_BUILD_SHARE_DIR;
        o.userDataFile = path() / "data" / "userdata.sqlite";
        fs::create_directories(o.userDataFile.parent_path());
        o.keyedVideos = path() / "cache" / "KeyedVideos";
        o.signIndexFile = path() / "data" / "search-index.db";
        o.stubRecorder = true;
        o.secrets = std::move(secrets);
        o.http = std::move(http);
        return o;
    }

  private:
    TempDir folder_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

}  // namespace korvala::testing
