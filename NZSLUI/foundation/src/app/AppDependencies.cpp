/*
 * Fills in the interface's environment and its defaults, and reruns a screen's load when the
 * dictionary changes. DictionaryTask holds the store weakly and shares a cancel flag with the load
 * it started; each restart cancels the earlier load first.
 */
#include "korvala/ui/app/AppDependencies.hpp"

#include <cstdio>
#include <mutex>

#include "korvala/media/StreamingMediaLoader.hpp"

namespace korvala::ui {

InterfaceEnvironment InterfaceEnvironment::from(const AppDependencies& d) {
    InterfaceEnvironment env;
    env.dictionary = d.dictionary;
    env.illustrations = d.illustrations;
    env.userData = d.userData;
    env.recorder = d.recorder;
    return env;
}

std::shared_ptr<const media::SignMediaLoading> InterfaceEnvironment::defaultMediaLoader() {
    static const auto loader = std::make_shared<const media::StreamingMediaLoader>();
    return loader;
}

userdata::UserDataStore* InterfaceEnvironment::queryContainer() const {
    return userData ? userData.get() : emptyUserDataContainer();
}

userdata::UserDataStore* emptyUserDataContainer() {
    static std::once_flag once;
    static std::unique_ptr<userdata::UserDataStore> container;
    // A caught failure still counts as the one call, so it is not retried and later callers get
    // null as well.
    std::call_once(once, [] {
        try {
            container = userdata::UserDataStore::inMemory();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "could not create an empty user-data container: %s\n", e.what());
        }
    });
    return container.get();
}

DictionaryTask::~DictionaryTask() {
    // The connection's context is the handle, not this task, so it would otherwise outlast the
    // task and call into it.
    follow(nullptr);
    cancel();
}

void DictionaryTask::follow(DictionaryHandle* handle) {
    QObject::disconnect(connection_);
    handle_ = handle;
    if (handle_)
        connection_ = QObject::connect(handle_, &DictionaryHandle::changed, handle_,
                                       [this] { update(handle_->current()); });
}

void DictionaryTask::appear() {
    appear(handle_ ? handle_->current() : nullptr);
}

// Starts afresh even for the store already loaded, unlike update.
void DictionaryTask::appear(const std::shared_ptr<data::DictionaryStore>& dictionary) {
    cancel();
    onScreen_ = true;
    store_ = dictionary;
    start(dictionary);
}

void DictionaryTask::update(const std::shared_ptr<data::DictionaryStore>& dictionary) {
    if (!onScreen_ || isCurrent(dictionary))
        return;
    cancel();
    store_ = dictionary;
    start(dictionary);
}

bool DictionaryTask::isCurrent(const std::shared_ptr<data::DictionaryStore>& dictionary) const {
    // An expired store locks to null and so equals a null dictionary.
    return store_.lock() == dictionary;
}

void DictionaryTask::start(const std::shared_ptr<data::DictionaryStore>& dictionary) {
    if (!dictionary)
        return;
    // Each load gets its own flag, so a cancelled one stays cancelled when the next begins.
    running_ = std::make_shared<std::atomic<bool>>(false);
    ++loads_;
    load_(dictionary, running_);
}

void DictionaryTask::cancel() {
    // This only raises the flag; the load has to look at it to stop.
    if (running_)
        running_->store(true);
    running_.reset();
}

}  // namespace korvala::ui
