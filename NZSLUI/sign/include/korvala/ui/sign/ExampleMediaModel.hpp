#pragma once
// The state of one example sentence's video tile: the still poster shown before play, whether
// the learner has pressed play and whether the clip has started. On a costly network the poster
// comes from the keyed clip cache's analysis of one frame, never from preparing the whole clip;
// otherwise the cache prepares the clip (which the player then takes over) and the poster is
// the preparation's keyed one, else its plain one. A preparation that has already finished is
// reused on either. A poster that could not be had is tried again once per restored
// connection.
// Main thread only, apart from the poster reads.
#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "korvala/keying/KeyedClipPreparation.hpp"
#include "korvala/platform/Image.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::keying {
class KeyedClipCache;
class NetworkCostMonitor;
}  // namespace korvala::keying

namespace korvala::ui {

/// Where a tile's poster comes from: a preparation that has finished already, the analysis of
/// one frame, or a preparation of the clip started for it.
enum class ExamplePosterPlan { finishedPreparation, analysed, preparation };

/// The plan for a network that is costly or not, with or without a finished preparation.
constexpr ExamplePosterPlan examplePosterPlan(bool costlyNetwork, bool hasFinishedPreparation) {
    if (hasFinishedPreparation)
        return ExamplePosterPlan::finishedPreparation;
    return costlyNetwork ? ExamplePosterPlan::analysed : ExamplePosterPlan::preparation;
}

/// The poster of a finished preparation: its keyed poster, else its plain one.
std::optional<platform::Image> preparedPoster(const keying::KeyedClipPreparation& preparation);

/// What a tile reads its poster from. `isCostly` and `finishedPreparation` are asked on the main
/// thread; `analysed` and `preparation` run on the worker and may block or throw.
struct ExamplePosterSources {
    using Preparation = std::optional<keying::KeyedClipPreparation>;
    std::function<bool()> isCostly;
    std::function<Preparation(const std::string&)> finishedPreparation;
    /// The keyed poster of one frame, without preparing the clip.
    std::function<std::optional<platform::Image>(const std::string&)> analysed;
    /// Prepares the clip (or joins the preparation under way) and waits for it.
    std::function<Preparation(const std::string&)> preparation;

    /// The application's: the cache and the monitor given (the cache's own monitor when none
    /// is). Without a cache there is no poster and the network counts as costly.
    static ExamplePosterSources of(keying::KeyedClipCache* cache,
                                   keying::NetworkCostMonitor* network);
};

class ExampleMediaModel : public QObject {
    Q_OBJECT
  public:
    ExampleMediaModel(std::string url, ExamplePosterSources sources, Executor& mainThread,
                      Worker& worker, QObject* parent = nullptr);

    const std::string& url() const noexcept { return url_; }
    const std::optional<platform::Image>& poster() const noexcept { return poster_; }
    bool posterFailed() const noexcept { return posterFailed_; }
    bool isPlaying() const noexcept { return isPlaying_; }
    bool clipStarted() const noexcept { return clipStarted_; }
    int attempt() const noexcept { return attempt_; }
    /// The plan of the last poster load, if one has started.
    std::optional<ExamplePosterPlan> lastPlan() const noexcept { return lastPlan_; }

    /// The busy indicator shows while there is no poster and none has failed.
    bool showsProgress() const noexcept { return !poster_ && !posterFailed_ && !isPlaying_; }
    /// The poster shows before play, and after it until the clip starts.
    bool showsPoster() const noexcept { return poster_ && !(isPlaying_ && clipStarted_); }

    /// Loads the poster unless there is one; called when the tile comes on screen.
    void loadPoster();
    /// A restored connection tries a failed poster again; otherwise it changes nothing.
    void connectionRestored();
    /// The learner pressed play; there is no way back.
    void play();
    /// The player reported that its clip started.
    void markClipStarted();

  signals:
    void changed();

  private:
    std::string url_;
    ExamplePosterSources sources_;
    BackgroundTasks tasks_;
    std::optional<platform::Image> poster_;
    bool posterFailed_ = false;
    bool isPlaying_ = false;
    bool clipStarted_ = false;
    int attempt_ = 0;
    std::optional<ExamplePosterPlan> lastPlan_;
};

}  // namespace korvala::ui
