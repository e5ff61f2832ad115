#pragma once
// The services of the application, made once at start in a fixed order: the paths and the two
// defaults stores; the dictionary (the shipped copy installed on first run, then opened
// read-only); the illustrations; the learner's data; the sync backend and its monitor; the
// updater; the recorder; the key store. A service that cannot be made is left absent, and a
// dictionary that will not open leaves its message for the failed-to-open view.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/userdata/SyncBackend.hpp"

namespace korvala::app {

struct StartOptions {
    /// The application-group container: the dictionary's folder and the shared defaults.
    std::filesystem::path groupContainer;
    /// The standard defaults file ("sync.folder", the practice preferences).
    std::filesystem::path standardDefaultsFile;
    /// The shipped dictionary copied in on first run; empty: open what is installed.
    std::filesystem::path shippedDictionary;
    /// The resources folder holding the illustrations; empty: none.
    std::filesystem::path resources;
    /// The learner's data file.
    std::filesystem::path userDataFile;
    /// The stand-in recorder in place of the camera.
    bool stubRecorder = false;
    /// The key store; empty: the desktop's keyring.
    std::shared_ptr<platform::SecretStore> secrets;

    /// The places of this user and the `KORVALA_RECORDER` setting ("stub").
    static StartOptions fromEnvironment();
};

struct Composition {
    std::shared_ptr<platform::FileDefaults> standardDefaults;
    std::shared_ptr<platform::FileDefaults> sharedDefaults;
    /// Why the dictionary could not be opened (shown verbatim), when it could not.
    std::optional<std::string> dictionaryFailure;
    /// What the sync monitor listens to: the sync folder's backend, or the local-only one.
    std::shared_ptr<userdata::SyncBackend> syncBackend;
    std::unique_ptr<ui::AppContext> context;
    /// The main window's router, in the desktop layout: a tabbed router would drop every link
    /// that arrives from outside.
    std::unique_ptr<ui::Router> mainRouter;
};

/// Makes the services in order on the calling (main) thread. `mainThread` must outlive the
/// result. `workerThreads` 0 runs background work inline (tests).
Composition compose(const StartOptions& options, ui::Executor& mainThread, int workerThreads = 4);

}  // namespace korvala::app
