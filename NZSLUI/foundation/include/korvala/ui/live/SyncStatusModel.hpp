#pragma once
// The sync state for every screen that shows it. The sync monitor takes a single observer and
// calls it on whichever thread caused the change; this model takes that place and re-emits
// each real change on the main thread, so any number of screens may watch one model.
#include <QObject>
#include <memory>

#include "korvala/ui/threads/Executor.hpp"
#include "korvala/userdata/SyncMonitor.hpp"

namespace korvala::ui {

class SyncStatusModel : public QObject {
    Q_OBJECT
  public:
    SyncStatusModel(std::shared_ptr<userdata::SyncMonitor> monitor, Executor& mainThread,
                    QObject* parent = nullptr);
    /// Leaves the monitor without an observer.
    ~SyncStatusModel() override;

    const userdata::SyncStatus& status() const noexcept { return status_; }
    const std::shared_ptr<userdata::SyncMonitor>& monitor() const noexcept { return monitor_; }

  signals:
    void statusChanged();

  private:
    void apply(const userdata::SyncStatus& status);

    std::shared_ptr<userdata::SyncMonitor> monitor_;
    userdata::SyncStatus status_;
    std::shared_ptr<SyncStatusModel*> self_;  // the monitor's observer reaches us through this
};

}  // namespace korvala::ui
