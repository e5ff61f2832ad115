/*
 * Keeps track of which clip in a list is selected and whether it can be played. load() sets the
 * state to Loading, prepares the clip in a task and then applies Ready or Failed, while select()
 * changes the choice and loads it. The constructor starts no load, so the first one has to be
 * asked for.
 */
#include "korvala/ui/video/VideoPlaybackModel.hpp"

#include <exception>

namespace korvala::ui {

VideoPlaybackModel::VideoPlaybackModel(std::vector<std::string> clips,
                                       std::shared_ptr<const media::SignMediaLoading> loader,
                                       Executor& mainThread, Worker& worker, QObject* parent)
    : QObject(parent),
      clips_(std::move(clips)),
      loader_(std::move(loader)),
      tasks_(mainThread, worker) {}

void VideoPlaybackModel::setState(State state) {
    if (state_ == state)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void VideoPlaybackModel::load() {
    if (selection_ < 0 || static_cast<std::size_t>(selection_) >= clips_.size()) {
        // A load still under way is cancelled, or its result could later replace NoVideo.
        tasks_.cancel("load");
        setState(NoVideo{});
        return;
    }
    const std::string url = clips_[static_cast<std::size_t>(selection_)];
    setState(Loading{});
    // The task gets its own copies of the loader and the url, so it does not touch the model while
    // it works.
    auto loader = loader_;
    // Starting the key again supersedes the load before it: only this one's result is applied.
    tasks_.run(
        "load",
        [loader, url]() -> State {
            try {
                loader->prepare(url);
                return Ready{url};
            } catch (const media::SignMediaError& error) {
                return Failed{error};
            } catch (const std::exception& error) {
                return Failed{media::SignMediaError::from(error)};
            } catch (...) {
                return Failed{media::SignMediaError::unplayable("The clip could not be read.")};
            }
        },
        [this](State result) { setState(std::move(result)); });
}

void VideoPlaybackModel::select(int index) {
    // Choosing the current clip again does nothing; trying a failed clip again takes a call to
    // load().
    if (index < 0 || static_cast<std::size_t>(index) >= clips_.size() || index == selection_)
        return;
    selection_ = index;
    emit selectionChanged();
    load();
}

}  // namespace korvala::ui
