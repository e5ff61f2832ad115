/*
 * Mirrors the monitor's sync status for the interface and signals when it differs. Reports from
 * the monitor are posted to the main thread, where apply compares them with the status held.
 */
#include "korvala/ui/live/SyncStatusModel.hpp"

namespace korvala::ui {

SyncStatusModel::SyncStatusModel(std::shared_ptr<userdata::SyncMonitor> monitor,
                                 Executor& mainThread, QObject* parent)
    : QObject(parent),
      monitor_(std::move(monitor)),
      status_(monitor_->status()),
      self_(std::make_shared<SyncStatusModel*>(this)) {
    std::weak_ptr<SyncStatusModel*> weak = self_;
    Executor* executor = &mainThread;
    monitor_->setStatusObserver([weak, executor](const userdata::SyncStatus& status) {
        // The status is copied into the task, since the reference may not last until it runs.
        executor->post([weak, status] {
            if (auto self = weak.lock())
                (*self)->apply(status);
        });
    });
    // A change made between reading the status above and setting the observer would be lost.
    apply(monitor_->status());
}

SyncStatusModel::~SyncStatusModel() {
    // Takes the observer off the monitor, which is shared and may live on after this model.
    monitor_->setStatusObserver({});
}

void SyncStatusModel::apply(const userdata::SyncStatus& status) {
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged();
}

}  // namespace korvala::ui
