#pragma once
// What the browse screens share: where a screen's load stands, and the helper that runs a
// screen's blocking reads on the dictionary worker and applies them on the main thread while
// the screen still exists.
#include <QObject>
#include <memory>
#include <string>
#include <utility>

#include "korvala/ui/search/SignSearching.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

/// `loading` until a load has finished; `failed` when its main query threw; `loaded` otherwise
/// (also when it found nothing).
enum class LoadState { loading, loaded, failed };

class BrowseLoad : public QObject {
    Q_OBJECT
  public:
    BrowseLoad(Executor& mainThread, Worker& dictionaryWorker, QObject* parent = nullptr)
        : QObject(parent), tasks_(mainThread, dictionaryWorker) {}

    LoadState state() const noexcept { return state_; }
    /// Whether a load is on its way.
    bool isLoading() const { return tasks_.isRunning("load"); }

  signals:
    /// After every applied load.
    void changed();

  protected:
    template <typename Work, typename Apply>
    void run(Work work, Apply apply) {
        tasks_.run("load", std::move(work), [this, apply = std::move(apply)](auto result) mutable {
            apply(std::move(result));
            emit changed();
        });
    }
    LoadState state_ = LoadState::loading;

  private:
    BackgroundTasks tasks_;
};

}  // namespace korvala::ui
