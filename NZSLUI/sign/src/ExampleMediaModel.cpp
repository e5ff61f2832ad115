/*
 * Finds the still picture that stands for an example's clip, and tracks whether the clip has been
 * asked for and has begun. The cache and network monitor are reached only through the functions in
 * the poster sources. Loading takes a finished preparation at once, or else follows a plan on the
 * worker and stores the answer on the main thread. A failure is remembered, so that a restored
 * connection can start another attempt.
 */
#include "korvala/ui/sign/ExampleMediaModel.hpp"

#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/keying/NetworkCostMonitor.hpp"

namespace korvala::ui {

// The keyed picture wins over the plain one. An empty image counts as none, so a result that holds
// a value can be drawn.
std::optional<platform::Image> preparedPoster(const keying::KeyedClipPreparation& preparation) {
    if (preparation.keyedPoster && !preparation.keyedPoster->empty())
        return preparation.keyedPoster;
    if (preparation.poster && !preparation.poster->empty())
        return preparation.poster;
    return std::nullopt;
}

ExamplePosterSources ExamplePosterSources::of(keying::KeyedClipCache* cache,
                                              keying::NetworkCostMonitor* network) {
    // Without a cache every connection counts as costly and no source yields a picture, so a load
    // ends with the poster marked as failed.
    if (!cache) {
        return ExamplePosterSources{
            [] { return true; }, [](const std::string&) { return Preparation(); },
            [](const std::string&) { return std::optional<platform::Image>(); },
            [](const std::string&) { return Preparation(); }};
    }
    // The functions below hold references, so the cache and the monitor must outlive every copy of
    // these sources.
    keying::KeyedClipCache& clips = *cache;
    keying::NetworkCostMonitor& monitor = network ? *network : cache->network();
    return ExamplePosterSources{
        [&monitor] {
            monitor.start();
            return monitor.isExpensive();
        },
        [&clips](const std::string& url) { return clips.finishedPreparation(url); },
        [&clips](const std::string& url) { return clips.keyedPoster(url); },
        [&clips](const std::string& url) -> ExamplePosterSources::Preparation {
            // get() waits for the preparation to finish, so this must stay off the main thread;
            // loadPoster() calls it on the worker.
            return clips.prepare(url).get();
        }};
}

ExampleMediaModel::ExampleMediaModel(std::string url, ExamplePosterSources sources,
                                     Executor& mainThread, Worker& worker, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      sources_(std::move(sources)),
      tasks_(mainThread, worker) {}

void ExampleMediaModel::loadPoster() {
    if (poster_)
        return;
    const auto finished =
        sources_.finishedPreparation ? sources_.finishedPreparation(url_) : std::nullopt;
    // With no way to ask, the connection is taken to be costly.
    const bool costly = sources_.isCostly ? sources_.isCostly() : true;
    lastPlan_ = examplePosterPlan(costly, finished.has_value());
    if (finished) {
        poster_ = preparedPoster(*finished);
        posterFailed_ = !poster_;
        emit changed();
        return;
    }
    // Keyed by the URL and the attempt: a newer attempt drops an older one's answer.
    const std::string key = url_ + "|" + std::to_string(attempt_);
    tasks_.cancelAll();
    // The work gets copies of the plan, functions and URL, so it never touches the model from the
    // worker thread; only the answer below does, on the main thread.
    tasks_.run(
        key,
        [plan = *lastPlan_, analysed = sources_.analysed, prepare = sources_.preparation,
         url = url_]() -> std::optional<platform::Image> {
            try {
                std::optional<platform::Image> image;
                if (plan == ExamplePosterPlan::analysed && analysed) {
                    image = analysed(url);
                } else if (plan == ExamplePosterPlan::preparation && prepare) {
                    if (const auto prepared = prepare(url))
                        image = preparedPoster(*prepared);
                }
                if (image && !image->empty())
                    return image;
            } catch (...) {
                // No poster is no failure worth words: the play button still works.
            }
            return std::nullopt;
        },
        [this](std::optional<platform::Image> image) {
            poster_ = std::move(image);
            posterFailed_ = !poster_;
            emit changed();
        });
}

void ExampleMediaModel::connectionRestored() {
    if (!posterFailed_)
        return;
    posterFailed_ = false;
    // The new number changes the task key, say from one ending in "|1" to one ending in "|2", so
    // the two attempts stay distinct.
    ++attempt_;
    emit changed();
    loadPoster();
}

void ExampleMediaModel::play() {
    if (isPlaying_)
        return;
    isPlaying_ = true;
    emit changed();
}

void ExampleMediaModel::markClipStarted() {
    // A start counts only after play(), and only once.
    if (clipStarted_ || !isPlaying_)
        return;
    clipStarted_ = true;
    emit changed();
}

}  // namespace korvala::ui
