#pragma once
// An application context for the browser tests: the given dictionary and learner's store, a
// local sync backend, an updater that finds nothing, defaults in memory, work run inline, and
// the clip cache if one is given.
#include <filesystem>
#include <memory>

#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/userdata/SyncBackend.hpp"

namespace korvala::testing {

inline std::unique_ptr<ui::AppContext> browserApp(const std::filesystem::path& folder,
                                                  std::shared_ptr<data::DictionaryStore> dictionary,
                                                  std::shared_ptr<userdata::UserDataStore> userData,
                                                  ui::Executor& mainThread,
                                                  keying::KeyedClipCache* clips = nullptr) {
    ui::AppContext::Services services;
    services.dictionary = std::move(dictionary);
    services.userData = std::move(userData);
    services.sync = std::make_shared<userdata::SyncMonitor>(
        "c", std::make_shared<userdata::LocalSyncBackend>());
    services.updater = std::make_shared<ui::DictionaryUpdater>(
        data::DatabaseLocation(folder / "updates"),
        [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
    services.defaults = std::make_shared<platform::MemoryDefaults>();
    services.clipCache = clips;
    return std::make_unique<ui::AppContext>(std::move(services), mainThread, 0);
}

}  // namespace korvala::testing
