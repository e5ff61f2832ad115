#pragma once
// The composition root: the services every window needs, built once by the host application,
// and the interface environment the root views hand down to every screen.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/media/IllustrationStore.hpp"
#include "korvala/media/SignMediaLoading.hpp"
#include "korvala/media/SignRecording.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/design/BrowserEnvironment.hpp"
#include "korvala/userdata/SyncMonitor.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

class DictionaryUpdater;

/// The services of the application. Optional ones are absent when they could not be made.
struct AppDependencies {
    std::shared_ptr<data::DictionaryStore> dictionary;
    std::optional<media::IllustrationStore> illustrations;
    std::shared_ptr<userdata::UserDataStore> userData;
    std::shared_ptr<userdata::SyncMonitor> sync;  ///< always present
    std::shared_ptr<DictionaryUpdater> updater;   ///< always present
    std::shared_ptr<media::SignRecording> recorder;
};

/// An extra entry for a sign row's context menu.
struct RowRemoval {
    QString title;  ///< "Remove from Recent", "Remove from Favourites", "Remove from List"
    std::function<void()> action;
};

/// The named values a root view hands down to its screens, with their defaults.
struct InterfaceEnvironment {
    std::shared_ptr<data::DictionaryStore> dictionary;
    std::optional<media::IllustrationStore> illustrations;
    std::shared_ptr<userdata::UserDataStore> userData;
    std::shared_ptr<media::SignRecording> recorder;
    std::shared_ptr<const media::SignMediaLoading> mediaLoader = defaultMediaLoader();
    std::optional<RowRemoval> rowRemoval;
    /// True for the content of the desktop root views: diagrams become reveal-in-browser buttons.
    bool revealsInBrowser = false;
    /// True for the sign page shown inside the desktop sign browser.
    bool isInSignBrowser = false;

    /// The two browser values, as `revealInBrowser` takes them.
    BrowserEnvironment browser() const { return {revealsInBrowser, isInSignBrowser}; }

    /// The environment a root view writes from the composition root.
    static InterfaceEnvironment from(const AppDependencies& dependencies);
    /// The shared streaming media loader.
    static std::shared_ptr<const media::SignMediaLoading> defaultMediaLoader();

    /// The container the screens' live queries read: the user-data store when there is one,
    /// else the process-wide empty container (which may itself be absent, see below).
    userdata::UserDataStore* queryContainer() const;
};

/// One process-wide, in-memory, never mirrored user-data container of the same schema, made
/// on first use and shared by every window that has no user-data store. When it cannot be made
/// the failure is reported once on standard error and the result is null: the screens then show
/// their unavailable state instead of the process stopping.
userdata::UserDataStore* emptyUserDataContainer();

/// Loads a screen's data once the dictionary is there, and again whenever another store takes
/// its place (an installed update), so that no screen keeps showing the old release. A change of
/// store cancels the running load first; setting the same store again does nothing.
class DictionaryTask {
  public:
    /// The token a load may check to learn that it was cancelled.
    using Cancelled = std::shared_ptr<const std::atomic<bool>>;
    using Load = std::function<void(const std::shared_ptr<data::DictionaryStore>&, Cancelled)>;

    explicit DictionaryTask(Load load) : load_(std::move(load)) {}
    ~DictionaryTask();
    DictionaryTask(const DictionaryTask&) = delete;
    DictionaryTask& operator=(const DictionaryTask&) = delete;

    /// Follows `handle` from now on: while on screen, each change of its store is an `update`.
    /// The handle must outlive the task or be followed no longer (`follow(nullptr)`).
    void follow(DictionaryHandle* handle);
    /// The screen came on screen with the followed handle's store.
    void appear();

    /// The screen came on screen with this store.
    void appear(const std::shared_ptr<data::DictionaryStore>& dictionary);
    /// The store changed while on screen.
    void update(const std::shared_ptr<data::DictionaryStore>& dictionary);
    /// The screen went away: a suspended load is cancelled.
    void disappear() {
        cancel();
        onScreen_ = false;
    }

    /// How often `load` ran (for tests).
    int loads() const noexcept { return loads_; }

  private:
    void start(const std::shared_ptr<data::DictionaryStore>& dictionary);
    void cancel();
    bool isCurrent(const std::shared_ptr<data::DictionaryStore>& dictionary) const;

    Load load_;
    std::shared_ptr<std::atomic<bool>> running_;
    bool onScreen_ = false;
    // The store of the last start, held weakly so that a released store is never mistaken for a
    // new one made at the same address.
    std::weak_ptr<data::DictionaryStore> store_;
    DictionaryHandle* handle_ = nullptr;
    QMetaObject::Connection connection_;
    int loads_ = 0;
};

}  // namespace korvala::ui
