/*
 * Builds the objects the interface shares from the services handed in, and links the updater to
 * the dictionary handle so that a newly installed store replaces the current one. Destruction
 * undoes that link before it waits for the workers.
 */
#include "korvala/ui/app/AppContext.hpp"

#include <QPointer>
#include <stdexcept>

#include "korvala/ui/app/AppDependencies.hpp"

namespace korvala::ui {

AppContext::AppContext(Services services, Executor& mainThread, int workerThreads)
    : services_(std::move(services)), mainThread_(mainThread) {
    if (!services_.sync || !services_.updater || !services_.defaults)
        throw std::invalid_argument(
            "the application context needs a sync monitor, an updater and defaults");
    workers_ = std::make_unique<Workers>(workerThreads);
    dictionary_ = std::make_unique<DictionaryHandle>(services_.dictionary);
    services_.dictionary.reset();  // the handle is the one owner from now on
    syncStatus_ = std::make_unique<SyncStatusModel>(services_.sync, mainThread_);
    notifications_ = std::make_unique<AppNotifications>(
        services_.notifications ? *services_.notifications
                                : platform::NotificationCenter::defaultCenter(),
        mainThread_);
    practicePreferences_ = std::make_unique<PracticePreferences>(services_.defaults);
    interfacePreferences_ = std::make_unique<InterfacePreferences>(services_.defaults);

    // The updater's callback holds a QPointer, which turns null with the handle, so a late call
    // does nothing.
    QPointer<DictionaryHandle> handle(dictionary_.get());
    services_.updater->setOnInstalled([handle](std::shared_ptr<data::DictionaryStore> store) {
        if (handle)
            handle->set(std::move(store));
    });
}

AppContext::~AppContext() {
    services_.updater->setOnInstalled({});
    // Running jobs finish before the models they might report to go away.
    workers_.reset();
}

userdata::UserDataStore* AppContext::queryContainer() const {
    return services_.userData ? services_.userData.get() : emptyUserDataContainer();
}

}  // namespace korvala::ui
