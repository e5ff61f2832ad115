#include "korvala/app/CompositionRoot.hpp"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QObject>
#include <cassert>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

#include "korvala/daily/DailyService.hpp"
#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryReleaseRefresh.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/media/CameraRecorder.hpp"
#include "korvala/media/RecordingPolicy.hpp"
#include "korvala/media/StubRecorder.hpp"
#include "korvala/media/VideoPosterLoader.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/GroupContainer.hpp"
#include "korvala/platform/NotificationCenter.hpp"
#include "korvala/platform/Resources.hpp"
#include "korvala/platform/SecretServiceStore.hpp"
#include "korvala/ui/app/SpotlightIndexer.hpp"
#include "korvala/userdata/StoreOpening.hpp"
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

// The backend of the chosen sync folder, or the local-only one when no folder is chosen or
// there is no learner's data to carry.
std::shared_ptr<userdata::SyncBackend> makeSyncBackend(
    const std::shared_ptr<userdata::UserDataStore>& userData,
    const std::shared_ptr<platform::FileDefaults>& defaults) {
    if (!userData || !defaults->string(std::string(userdata::SyncFolderBackend::folderKey)))
        return std::make_shared<userdata::LocalSyncBackend>();
    // The backend works on the store and the defaults from its own thread until it is
    // destroyed, and the monitor may hold it longer than the context holds the store: its owner
    // keeps both alive until the backend has stopped.
    auto store = userData;
    auto kept = defaults;
    std::shared_ptr<userdata::SyncFolderBackend> folder(
        new userdata::SyncFolderBackend(*store, *kept),
        [store, kept](userdata::SyncFolderBackend* stopping) { delete stopping; });
    return folder;
}

// The learner's store, as the store's own opening leaves it (it alone moves damaged files
// aside). One that cannot be opened now (another program holds it, the disk reported an error)
// is offered again as often as the learner asks; a learner who would rather quit ends the start.
std::shared_ptr<userdata::UserDataStore> openUserData(const StartOptions& options,
                                                      Composition& result) {
    using Outcome = userdata::StoreOpening::Outcome;
    for (;;) {
        auto opening = userdata::StoreOpening::open(options.userDataFile);
        if (opening.outcome == Outcome::notNow && options.askToTryAgain) {
            if (options.askToTryAgain(opening.notNowReason))
                continue;
            result.quitAtStart = true;
            return nullptr;
        }
        if (!opening.notice.empty())
            result.userDataNotice = std::move(opening.notice);
        result.untoldAsides = std::move(opening.listOfCopies);
        return std::move(opening.store);
    }
}

// Starts a folder backend's passes once the relay listens to it, so no event of its first pass
// is lost.
void startSyncing(const std::shared_ptr<userdata::SyncBackend>& backend) {
    if (auto folder = std::dynamic_pointer_cast<userdata::SyncFolderBackend>(backend))
        folder->start();
}

// Offers the signs of `dictionary` to the index unless this data version is there already.
// A failure leaves the recorded version as it was, so the next start tries again.
void indexSigns(const std::shared_ptr<data::DictionaryStore>& dictionary,
                const std::optional<media::IllustrationStore>& illustrations,
                const std::shared_ptr<platform::Defaults>& defaults,
                const std::shared_ptr<ui::SearchIndex>& index) {
    if (!dictionary || !index)
        return;
    try {
        ui::SpotlightIndexer::indexIfNeeded(*dictionary, illustrations, *defaults, *index);
    } catch (const std::exception& error) {
        std::cerr << "korvala: the signs could not be indexed: " << error.what() << '\n';
    }
}

// Tells the screens of a plan that another process (the widgets) saved: each change of
// "Daily/plan.json" that leaves a plan there other than the last one announced posts
// "SignOfTheDayPlanned". A plan this process saves is announced by its own post, so the watch
// stays quiet about it. The file is replaced by a rename, so its folder is watched as well.
void watchPlanFile(QObject& owner, const daily::PlanStore& planStore) {
    struct Seen {
        std::mutex mutex;
        std::optional<daily::SignOfTheDayPlan> plan;
    };
    auto seen = std::make_shared<Seen>();
    seen->plan = planStore.plan();
    auto& centre = platform::NotificationCenter::defaultCenter();
    const auto token = centre.addObserver(daily::signOfTheDayPlanned, [seen, planStore] {
        auto plan = planStore.plan();
        std::lock_guard lock(seen->mutex);
        seen->plan = std::move(plan);
    });
    QObject::connect(&owner, &QObject::destroyed, [token] {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    });

    try {
        platform::files::createPrivateDirectories(planStore.directory());
    } catch (const std::exception&) {
        // A folder that cannot be made is not watched; the plan then reads as nothing.
    }
    auto* watcher = new QFileSystemWatcher(&owner);
    watcher->addPath(QString::fromStdString(planStore.directory().string()));
    const auto file = QString::fromStdString((planStore.directory() / "plan.json").string());
    if (QFileInfo::exists(file))
        watcher->addPath(file);
    auto check = [watcher, planStore, seen, file] {
        // A file replaced by a rename drops out of the watch; take the new one in.
        if (QFileInfo::exists(file) && !watcher->files().contains(file))
            watcher->addPath(file);
        auto plan = planStore.plan();
        {
            std::lock_guard lock(seen->mutex);
            if (!plan || plan == seen->plan)
                return;
        }
        platform::NotificationCenter::defaultCenter().post(daily::signOfTheDayPlanned);
    };
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, &owner, check);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, &owner, check);
}

}  // namespace

SyncRelay::SyncRelay(std::shared_ptr<userdata::SyncBackend> backend)
    : gate_(std::make_shared<Gate>()) {
    gate_->relay = this;
    inner_ = attach(std::move(backend));
}

SyncRelay::~SyncRelay() {
    {
        // Waits for an event being passed on; none is passed on afterwards.
        std::lock_guard lock(gate_->mutex);
        gate_->relay = nullptr;
    }
    detach(inner_);
}

userdata::AccountStatus SyncRelay::accountStatus() {
    auto backend = current();
    return backend ? backend->accountStatus() : userdata::AccountStatus::noAccount;
}

std::shared_ptr<userdata::SyncBackend> SyncRelay::current() const {
    std::lock_guard lock(mutex_);
    return inner_.backend;
}

SyncRelay::Inner SyncRelay::attach(std::shared_ptr<userdata::SyncBackend> backend) {
    Inner inner;
    inner.backend = std::move(backend);
    if (!inner.backend)
        return inner;
    std::uint64_t generation;
    {
        std::lock_guard lock(gate_->mutex);
        generation = ++gate_->generation;
    }
    // An event still on its way from a backend that has been replaced is dropped. The backend
    // may hand an event to this observer after it was removed, so it holds the gate, not us.
    inner.token = inner.backend->addEventObserver(
        [gate = gate_, generation](const userdata::SyncEvent& event) {
            std::lock_guard lock(gate->mutex);
            if (gate->relay && gate->generation == generation)
                gate->relay->post(event);
        });
    return inner;
}

void SyncRelay::detach(Inner& inner) {
    if (inner.backend)
        inner.backend->removeEventObserver(inner.token);
    inner.backend.reset();  // the last owner of a folder backend stops it here
}

void SyncRelay::replace(std::shared_ptr<userdata::SyncBackend> next) {
    Inner incoming = attach(std::move(next));
    Inner outgoing;
    {
        std::lock_guard lock(mutex_);
        outgoing = std::exchange(inner_, std::move(incoming));
    }
    detach(outgoing);
}

Composition::Composition() = default;
Composition::Composition(Composition&&) noexcept = default;
Composition& Composition::operator=(Composition&&) noexcept = default;
Composition::~Composition() {
    // A recording that is finishing hands its render to the clip cache: the writers end while
    // the cache still stands (the store itself goes after it).
    if (keyedVideos)
        keyedVideos->stopRecording();
}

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
    try {
        options.keyedVideos = keying::KeyedVideoStore::defaultDirectory();
        options.signIndexFile = ui::SqliteSearchIndex::defaultFile();
    } catch (const std::exception&) {
        // No cache or data folder: the defaults below stand, or the index is left out.
    }
    const char* recorder = std::getenv("KORVALA_RECORDER");
    options.stubRecorder = recorder && std::string_view(recorder) == "stub";
    return options;
}

namespace {

// The dictionary: the shipped copy goes in on first run (or over an older or damaged one); the
// installed file is then opened read-only.
void openDictionary(const StartOptions& options, const data::DatabaseLocation& location,
                    ui::AppContext::Services& services, Composition& result) {
    try {
        services.dictionary =
            options.shippedDictionary.empty()
                ? data::DictionaryStore::openingExistingAt(location)
                : data::DictionaryStore::installing(options.shippedDictionary, location);
    } catch (const std::exception& error) {
        result.dictionaryFailure = describe(error);
    }
}

// The sync backend (the sync folder when one is chosen, else local only) behind the relay the
// monitor keeps, and the monitor, asked for the account at once.
void composeSync(ui::AppContext::Services& services, Composition& result) {
    result.syncBackend = makeSyncBackend(services.userData, result.standardDefaults);
    result.syncRelay = std::make_shared<SyncRelay>(result.syncBackend);
    startSyncing(result.syncBackend);
    services.sync = std::make_shared<userdata::SyncMonitor>(
        std::string(userdata::UserDataStore::cloudKitContainerIdentifier), result.syncRelay);
    services.sync->startObservingSyncEvents();
    services.sync->refreshAccountStatus();
}

// The recorder: the camera, or the stand-in only when asked for.
std::shared_ptr<media::SignRecording> makeRecorder(const StartOptions& options) {
    if (options.stubRecorder)
        return std::make_shared<media::StubRecorder>(media::SignRecordingAuthorisation::allowed,
                                                     std::nullopt, std::chrono::seconds(2));
    return std::make_shared<media::CameraRecorder>(media::RecordingPolicy::defaultPolicy());
}

// The network-cost monitor (one per process, watching until the process ends), the clip cache
// over it, and the keyed videos' prune, which the cache starts on its own queue.
void composeClips(const StartOptions& options, ui::AppContext::Services& services,
                  Composition& result) {
    result.network = &keying::NetworkCostMonitor::shared();
    result.network->start();
    // The key settings and the face and person services are the process's own, one for the
    // store and the cache alike.
    auto& parameters = keying::KeyParameters::shared();
    const auto keyingServices = keying::KeyingServices::shared();
    keying::KeyedVideoStore::Options videoOptions;
    if (!options.keyedVideos.empty())
        videoOptions.directory = options.keyedVideos;
    videoOptions.parameters = &parameters;
    videoOptions.services = keyingServices;
    result.keyedVideos = std::make_unique<keying::KeyedVideoStore>(std::move(videoOptions));
    keying::KeyedClipCache::Options cacheOptions;
    cacheOptions.http = services.http.get();
    cacheOptions.defaults = result.standardDefaults.get();
    cacheOptions.store = result.keyedVideos.get();
    cacheOptions.network = result.network;
    cacheOptions.parameters = &parameters;
    cacheOptions.services = keyingServices;
    cacheOptions.posterLoader = [](const std::string& url) -> std::optional<platform::Image> {
        try {
            return media::VideoPosterLoader::shared().poster(url);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    result.clipCache = std::make_unique<keying::KeyedClipCache>(std::move(cacheOptions));
    services.clipCache = result.clipCache.get();
}

// The plan store; the feed refreshed and today's plan made on the worker (the plan posts
// "SignOfTheDayPlanned"); the plan file watched for plans the widget process makes.
void composeDaily(const StartOptions& options, const ui::AppContext::Services& services,
                  Composition& result) {
    result.dailyFeedURL =
        options.dailyFeedURL.empty() ? daily::DailyService::defaultFeedURL() : options.dailyFeedURL;
    if (options.groupContainer.empty())
        return;
    result.planStore.emplace(options.groupContainer / "Daily");
    watchPlanFile(*result.watches, *result.planStore);
    const auto dictionary = services.dictionary;
    if (!dictionary)
        return;
    const daily::DailyService service(*result.planStore, result.dailyFeedURL, services.http);
    auto now = options.now;
    result.background->run([service, dictionary, now] {
        const auto instant =
            now ? now()
                : std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        try {
            service.planForToday(instant, *dictionary);
        } catch (const std::exception& error) {
            std::cerr << "korvala: today's sign could not be chosen: " << error.what() << '\n';
        }
    });
}

std::shared_ptr<ui::SqliteSearchIndex> openSignIndex(const fs::path& file) {
    if (file.empty())
        return nullptr;
    try {
        return std::make_shared<ui::SqliteSearchIndex>(file);
    } catch (const std::exception& error) {
        std::cerr << "korvala: the sign index could not be opened: " << error.what() << '\n';
        return nullptr;
    }
}

// The sign index is built again whenever the updater installs a release.
void reindexOnRelease(Composition& result,
                      const std::optional<media::IllustrationStore>& illustrations) {
    const auto index = result.signIndex;
    if (!index)
        return;
    const std::shared_ptr<platform::Defaults> defaults = result.standardDefaults;
    ui::Worker* background = result.background.get();
    auto& handle = result.context->dictionary();
    QObject::connect(
        &handle, &ui::DictionaryHandle::changed, result.watches.get(),
        [&handle, background, illustrations, defaults, index] {
            auto store = handle.current();
            background->run([=] { indexSigns(store, illustrations, defaults, index); });
        });
}

}  // namespace

Composition compose(const StartOptions& options, ui::Executor& mainThread, int workerThreads) {
    Composition result;
    ui::AppContext::Services services;
    result.background = std::make_unique<ui::Worker>(workerThreads == 0 ? 0 : 1);
    result.watches = std::make_unique<QObject>();

    // 1. Paths and the two defaults stores.
    result.standardDefaults =
        std::make_shared<platform::FileDefaults>(options.standardDefaultsFile);
    result.sharedDefaults = std::make_shared<platform::FileDefaults>(
        platform::FileDefaults::sharedFile(options.groupContainer));
    services.defaults = result.standardDefaults;
    const data::DatabaseLocation location(options.groupContainer);

    // 2. The dictionary.
    openDictionary(options, location, services, result);

    // 3. The illustrations.
    if (!options.resources.empty())
        services.illustrations = media::IllustrationStore::bundledInHostApp(options.resources);

    // 4. The learner's data: absent when the store cannot be made, so screens show unavailable.
    if (!options.userDataFile.empty()) {
        services.userData = openUserData(options, result);
        if (result.quitAtStart)
            return result;
    }

    // 5. The sync backend and its monitor.
    composeSync(services, result);

    // 6. The updater; the context's wiring puts each newly installed store into the handle.
    services.http = options.http ? options.http : std::make_shared<platform::CurlHttpClient>();
    services.updater = std::make_shared<ui::DictionaryUpdater>(
        location, data::DataRefresh(data::DataRefresh::latestReleaseURL(), services.http));
    if (services.dictionary)
        services.updater->adopt(*services.dictionary);

    // 7. The recorder.
    services.recorder = makeRecorder(options);

    // 8. The network-cost monitor, the clip cache and the keyed videos.
    composeClips(options, services, result);

    // 9. Sign of the day.
    composeDaily(options, services, result);

    // 10. The key store. Nothing is read or stored in the keyring here: a keyring without a
    // default collection asks the learner for a password, which must come only from something
    // they did (a hosted score makes the install identifier, the settings store their key).
    services.secrets =
        options.secrets ? options.secrets : std::make_shared<platform::SecretServiceStore>();

    // 11. The sign index, on the worker, and again whenever the updater installs a release.
    result.signIndex = openSignIndex(options.signIndexFile);
    const auto dictionary = services.dictionary;
    const auto illustrations = services.illustrations;
    const std::shared_ptr<platform::Defaults> defaults = result.standardDefaults;
    const auto index = result.signIndex;
    result.background->run([=] { indexSigns(dictionary, illustrations, defaults, index); });

    result.context =
        std::make_unique<ui::AppContext>(std::move(services), mainThread, workerThreads);
    reindexOnRelease(result, illustrations);

    // 12. The main window's router. Links from outside arrive through the desktop navigator
    // only, so a tabbed router here would lose every one of them without a word.
    static_assert(!ui::Router::platformUsesTabs, "the desktop's main router does not use tabs");
    result.mainRouter = std::make_unique<ui::Router>(ui::Router::platformUsesTabs);
    if (result.mainRouter->usesTabs())
        throw std::logic_error("the main router must not use tabs");
    return result;
}

void userDataNoticeSeen(const Composition& app) {
    if (!app.untoldAsides.empty())
        userdata::forgetCopiesMovedAside(app.untoldAsides);
}

void setSyncFolder(Composition& app, const std::optional<std::filesystem::path>& folder) {
    const std::string key(userdata::SyncFolderBackend::folderKey);
    if (folder)
        app.standardDefaults->set(key, fs::absolute(*folder).lexically_normal().string());
    else
        app.standardDefaults->remove(key);
    // Two backends never work on the store at once: the old one finishes its pass and stops
    // before the new one is made; the new one starts once the relay passes its events on.
    app.syncBackend.reset();
    app.syncRelay->replace(nullptr);
    app.syncBackend = makeSyncBackend(app.context->userData(), app.standardDefaults);
    app.syncRelay->replace(app.syncBackend);
    startSyncing(app.syncBackend);
    app.context->sync().refreshAccountStatus();
}

}  // namespace korvala::app
