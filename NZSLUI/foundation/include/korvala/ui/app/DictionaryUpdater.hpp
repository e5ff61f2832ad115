#pragma once
// The interface's model of dictionary updates: which version is installed, one update check at
// a time, its progress and outcome as an observable status, and the newly opened store handed
// to whoever registered for it. Main thread only; the refresh itself runs on a worker thread.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryRelease.hpp"
#include "korvala/data/DictionaryReleaseRefresh.hpp"
#include "korvala/data/DictionaryStore.hpp"

namespace korvala::ui {

class DictionaryUpdater : public QObject {
    Q_OBJECT
  public:
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Working {
        data::DataRefresh::Phase phase;
        friend bool operator==(const Working&, const Working&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    struct Installed {
        std::int64_t version;
        friend bool operator==(const Installed&, const Installed&) = default;
    };
    struct Failed {
        /// The sentence shown.
        std::string description;
        /// The technical detail behind it, for a disclosure; empty when there is none.
        std::string details = {};
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Status = std::variant<Idle, Working, UpToDate, Installed, Failed>;

    /// Runs one refresh (off the main thread): location, installed version, progress.
    using Refresh = std::function<std::optional<data::DictionaryRelease>(
        const data::DatabaseLocation&, std::int64_t,
        const std::function<void(const data::DataRefresh::Phase&)>&)>;
    /// Opens a store on the location (off the main thread).
    using OpenStore =
        std::function<std::shared_ptr<data::DictionaryStore>(const data::DatabaseLocation&)>;
    using OnInstalled = std::function<void(std::shared_ptr<data::DictionaryStore>)>;

    DictionaryUpdater(data::DatabaseLocation location, data::DataRefresh refresh,
                      QObject* parent = nullptr);
    /// With an explicit refresh and store opener (tests).
    DictionaryUpdater(data::DatabaseLocation location, Refresh refresh, OpenStore openStore = {},
                      QObject* parent = nullptr);

    const Status& status() const noexcept { return status_; }
    std::int64_t installedVersion() const noexcept { return installedVersion_; }
    const data::DatabaseLocation& location() const noexcept { return location_; }
    bool isWorking() const noexcept { return std::holds_alternative<Working>(status_); }
    /// The start of the day the installed version names, in the user's calendar.
    std::optional<std::chrono::sys_seconds> installedDate() const;

    void setOnInstalled(OnInstalled action);
    const OnInstalled& onInstalled() const noexcept { return onInstalled_; }

    /// Takes the data version of an open store as the installed version.
    void adopt(const data::DictionaryStore& store);
    /// Starts one update check unless one is running or no version has been adopted. Returns at
    /// once; the status follows on the main thread.
    void checkForUpdate();

    /// The status an error leaves: its sentence for the learner and its technical detail.
    static Failed failure(const std::exception& error);

  signals:
    void statusChanged();
    void installedVersionChanged();
    void onInstalledChanged();

  private:
    void setStatus(Status status);
    void setInstalledVersion(std::int64_t version);

    data::DatabaseLocation location_;
    Refresh refresh_;
    OpenStore openStore_;
    Status status_ = Idle{};
    std::int64_t installedVersion_ = 0;
    OnInstalled onInstalled_;
};

}  // namespace korvala::ui
