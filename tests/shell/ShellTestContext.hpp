#pragma once
// The application context the shell's widget tests run on: the services a context cannot do
// without (a quiet sync monitor, an updater that finds nothing, memory defaults), on a manual
// main thread with background work run inline.
#include <filesystem>
#include <memory>

#include "korvala/ui/app/AppContext.hpp"
#include "korvala/userdata/SyncBackend.hpp"

namespace korvala::testing {

class QuietSyncBackend final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus accountStatus() override { return userdata::AccountStatus::available; }
};

/// The required services; `folder` holds the updater's dictionary location.
inline ui::AppContext::Services requiredShellServices(const std::filesystem::path& folder) {
    ui::AppContext::Services services;
    services.sync =
        std::make_shared<userdata::SyncMonitor>("c", std::make_shared<QuietSyncBackend>());
    services.updater = std::make_shared<ui::DictionaryUpdater>(
        data::DatabaseLocation(folder),
        [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
    services.defaults = std::make_shared<platform::MemoryDefaults>();
    return services;
}

}  // namespace korvala::testing
