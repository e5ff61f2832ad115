#include "korvala/app/CompositionRoot.hpp"

#include <cassert>
#include <cstdlib>
#include <iostream>

#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryReleaseRefresh.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/media/CameraRecorder.hpp"
#include "korvala/media/RecordingPolicy.hpp"
#include "korvala/media/StubRecorder.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/GroupContainer.hpp"
#include "korvala/platform/Resources.hpp"
#include "korvala/platform/SecretServiceStore.hpp"
#include "korvala/userdata/SyncBackend.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::app {
namespace fs = std::filesystem;

namespace {

std::string describe(const std::exception& error) {
    if (auto* e = dynamic_cast<const data::DictionaryStoreError*>(&error))
        return e->message();
    return error.what();
}

}  // namespace

StartOptions StartOptions::fromEnvironment() {
    StartOptions options;
    const auto group = platform::groupContainer(data::DatabaseLocation::appGroupIdentifier);
    options.groupContainer = group.value_or(fs::path{});
    options.standardDefaultsFile = platform::FileDefaults::standardFile();
    try {
        options.shippedDictionary = data::BundledDatabase::url();
    } catch (const std::exception&) {
        // Without a shipped copy the installed dictionary is opened as it is.
    }
    options.resources = platform::resources::resourceFolder().value_or(fs::path{});
    try {
        options.userDataFile = userdata::UserDataStore::defaultFile();
    } catch (const std::exception&) {
        // No data folder: the learner's data stays absent.
    }
    const char* recorder = std::getenv("KORVALA_RECORDER");
    options.stubRecorder = recorder && std::string_view(recorder) == "stub";
    return options;
}

Composition compose(const StartOptions& options, ui::Executor& mainThread, int workerThreads) {
    Composition result;
    ui::AppContext::Services services;

    // 1. Paths and the two defaults stores.
    result.standardDefaults =
        std::make_shared<platform::FileDefaults>(options.standardDefaultsFile);
    result.sharedDefaults = std::make_shared<platform::FileDefaults>(
        platform::FileDefaults::sharedFile(options.groupContainer));
    services.defaults = result.standardDefaults;
    const data::DatabaseLocation location(options.groupContainer);

    // 2. The dictionary: the shipped copy goes in on first run (or over an older or damaged
    // one); the installed file is then opened read-only.
    try {
        services.dictionary =
            options.shippedDictionary.empty()
                ? data::DictionaryStore::openingExistingAt(location)
                : data::DictionaryStore::installing(options.shippedDictionary, location);
    } catch (const std::exception& error) {
        result.dictionaryFailure = describe(error);
    }

    // 3. The illustrations.
    if (!options.resources.empty())
        services.illustrations = media::IllustrationStore::bundledInHostApp(options.resources);

    // 4. The learner's data: absent when the store cannot be made, so screens show unavailable.
    if (!options.userDataFile.empty()) {
        try {
            services.userData = std::make_shared<userdata::UserDataStore>(options.userDataFile);
        } catch (const std::exception& error) {
            std::cerr << "korvala: the saved data could not be opened: " << error.what() << '\n';
        }
    }

    // 5. The sync backend (the sync folder when one is chosen, else local only) and monitor.
    std::shared_ptr<userdata::SyncBackend> backend;
    if (services.userData &&
        result.standardDefaults->string(std::string(userdata::SyncFolderBackend::folderKey))) {
        // The backend works on the store and the defaults from its own thread until it is
        // destroyed, and the monitor may hold it longer than the context holds the store: its
        // owner keeps both alive until the backend has stopped.
        auto store = services.userData;
        auto defaults = result.standardDefaults;
        std::shared_ptr<userdata::SyncFolderBackend> folder(
            new userdata::SyncFolderBackend(*store, *defaults),
            [store, defaults](userdata::SyncFolderBackend* stopping) { delete stopping; });
        folder->start();
        backend = folder;
    } else {
        backend = std::make_shared<userdata::LocalSyncBackend>();
    }
    result.syncBackend = backend;
    services.sync = std::make_shared<userdata::SyncMonitor>(
        std::string(userdata::UserDataStore::cloudKitContainerIdentifier), backend);

    // 6. The updater; the context's wiring puts each newly installed store into the handle.
    services.http = std::make_shared<platform::CurlHttpClient>();
    services.updater = std::make_shared<ui::DictionaryUpdater>(
        location, data::DataRefresh(data::DataRefresh::latestReleaseURL(), services.http));
    if (services.dictionary)
        services.updater->adopt(*services.dictionary);

    // 7. The recorder: the camera, or the stand-in only when asked for.
    if (options.stubRecorder)
        services.recorder = std::make_shared<media::StubRecorder>(
            media::SignRecordingAuthorisation::allowed, std::nullopt, std::chrono::seconds(2));
    else
        services.recorder =
            std::make_shared<media::CameraRecorder>(media::RecordingPolicy::defaultPolicy());

    // 8. The key store.
    services.secrets =
        options.secrets ? options.secrets : std::make_shared<platform::SecretServiceStore>();

    result.context =
        std::make_unique<ui::AppContext>(std::move(services), mainThread, workerThreads);

    // 9. The main window's router. Links from outside arrive through the desktop navigator
    // only, so a tabbed router here would lose every one of them without a word.
    static_assert(!ui::Router::platformUsesTabs, "the desktop's main router does not use tabs");
    result.mainRouter = std::make_unique<ui::Router>(ui::Router::platformUsesTabs);
    if (result.mainRouter->usesTabs())
        throw std::logic_error("the main router must not use tabs");
    return result;
}

}  // namespace korvala::app
