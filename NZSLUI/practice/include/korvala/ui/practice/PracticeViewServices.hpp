#pragma once
// What the practice page and its run view take from their window: the threads, the dictionary
// (for the glosses under a translation), the router, the illustrations, the recorder, the
// user-data store the statistics read, how the sentence videos and the learner's takes are made
// (tests give stand-ins), how a clip is prepared ahead of time, and whether the network is
// costly. The recording review and the saved recordings screen open through the window.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/media/SignRecording.hpp"
#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"

namespace korvala::userdata {
class UserDataStore;
}

namespace korvala::ui {

class DictionaryHandle;
class KeyedClipSource;
class Router;
class WindowContext;

struct PracticeViewServices {
    using PlayerFactory = std::function<QWidget*(
        const std::string& url, LoopingVideoPlayer::Options options, QWidget* parent)>;
    using RecordingFactory =
        std::function<QWidget*(const std::filesystem::path& file, QWidget* parent)>;
    using Recordings = std::vector<PracticeModel::SessionRecording>;

    Executor* mainThread = nullptr;
    /// The capture section's blocking recorder calls.
    Worker* worker = nullptr;
    /// The glosses' queries; none: no glosses.
    DictionaryHandle* dictionary = nullptr;
    Worker* dictionaryWorker = nullptr;
    Router* router = nullptr;
    std::optional<media::IllustrationStore> illustrations;
    std::shared_ptr<media::SignRecording> recorder;
    /// The store of the practice statistics; none: no statistics.
    userdata::UserDataStore* results = nullptr;
    /// The dictionary's video of a sentence; empty: no video.
    PlayerFactory makePlayer;
    /// The learner's take; empty: no video.
    RecordingFactory makeRecording;
    /// Starts the background keying of a clip before it is shown; may be empty.
    std::function<void(const std::string& url)> prepareClip;
    /// The network is metered: the next sentence's clip is not fetched ahead. Empty: costly.
    std::function<bool()> networkIsCostly;
    /// Opens the review of a session's recordings; empty: the link is not offered.
    std::function<void(const Recordings&)> openRecordingReview;
    /// Opens the saved recordings screen; empty: the link is not offered.
    std::function<void()> openSavedRecordings;

    /// The window's: the application's threads, dictionary, store, recorder and clip cache.
    static PracticeViewServices of(WindowContext& window, KeyedClipSource* clips = nullptr);
};

}  // namespace korvala::ui
