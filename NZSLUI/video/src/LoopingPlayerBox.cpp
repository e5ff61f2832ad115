#include "korvala/ui/video/LoopingPlayerBox.hpp"

#include <exception>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::ui {

LoopingPlayerBox::LoopingPlayerBox(PlayerEngine& engine, KeyedClipSource* clips,
                                   Executor& mainThread, Worker& worker, QObject* parent)
    : QObject(parent),
      engine_(engine),
      clips_(clips),
      mainThread_(mainThread),
      guard_(mainThread),
      tasks_(mainThread, worker) {
    engine_.setRate(rate_);
    connect(&engine_, &PlayerEngine::ready, this, &LoopingPlayerBox::onReady);
    connect(&engine_, &PlayerEngine::frameShown, this, &LoopingPlayerBox::onFrameShown);
    connect(&engine_, &PlayerEngine::loopCountChanged, this,
            [this](PlayerEngine::ItemID item, int) { onLoopCount(item); });
    connect(&engine_, &PlayerEngine::failed, this,
            [this](PlayerEngine::ItemID item, const QString&) { onFailed(item); });
}

LoopingPlayerBox::~LoopingPlayerBox() = default;

void LoopingPlayerBox::setWantsToPlay(bool wants) {
    if (wantsToPlay_ == wants)
        return;
    wantsToPlay_ = wants;
    emit wantsToPlayChanged(wants);
}

void LoopingPlayerBox::setHasStarted(bool started) {
    if (hasStarted_ == started)
        return;
    hasStarted_ = started;
    emit hasStartedChanged(started);
}

void LoopingPlayerBox::load(const std::string& url, bool keyed, LoopingPlayback playback) {
    tearDown();
    setWantsToPlay(playback.autoplays);
    plainURL_ = url;
    playback_ = playback;
    if (!keyed || clips_ == nullptr) {
        installPlain(url, playback);
        return;
    }
    if (auto finished = clips_->finishedPreparation(url)) {
        installKeyed(*finished, playback);
        renderFollowUp(*finished);
        return;
    }
    auto task = clips_->prepare(url);
    tasks_.run(
        prepareKey,
        [task]() -> std::optional<keying::KeyedClipPreparation> {
            try {
                return task.get();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this, url, playback](std::optional<keying::KeyedClipPreparation> preparation) {
            if (!preparation) {
                // The preparation failed: the clip is still worth seeing without keying.
                installPlain(url, playback);
                return;
            }
            installKeyed(*preparation, playback);
            renderFollowUp(*preparation);
        });
}

void LoopingPlayerBox::installKeyed(const keying::KeyedClipPreparation& preparation,
                                    LoopingPlayback playback) {
    if (!preparation.asset) {
        installPlain(preparation.url, playback);
        return;
    }
    PlayerItem item;
    item.url = preparation.url;
    item.asset = preparation.asset;
    item.composition = preparation.composition;
    item.loopRange = playback.loops ? preparation.loopRange : std::nullopt;
    item.loops = playback.loops;
    if (playback.loops)
        item.recording = recordingFor(preparation);
    const PlayerEngine::ItemID id = engine_.install(std::move(item));
    looper_ = playback.loops ? id : 0;
    failureWatch_ = id;
    installTail();
}

void LoopingPlayerBox::installPlain(const std::string& url, LoopingPlayback playback) {
    PlayerItem item;
    item.url = url;
    item.loops = true;
    (void)playback;
    looper_ = engine_.install(std::move(item));
    failureWatch_ = 0;
    installTail();
}

void LoopingPlayerBox::installTail() {
    engine_.setRate(rate_);
    startWatch_ = true;
    firstTime_.reset();
    // Whether to play follows the wish as it stands now, not as it stood when the load began:
    // a clip paused while its preparation was awaited stays paused.
    if (!(wantsToPlay_ && suspensions_.empty())) {
        readyWatch_ = engine_.currentItem();
        if (readyWatch_ != 0 && engine_.isReady())
            onReady(readyWatch_);
    }
    updatePlayback();
}

std::shared_ptr<keying::LoopRecording> LoopingPlayerBox::recordingFor(
    const keying::KeyedClipPreparation& preparation) {
    if (preparation.isFinished || !preparation.source || !preparation.composition ||
        clips_ == nullptr)
        return nullptr;
    // The recording ends on the store's writer, maybe after this box has gone: its completion
    // reaches the box only through the guard, on the main thread, while the box lives.
    const std::uint64_t serial = ++recordingSerial_;
    auto recording =
        clips_->recordLoop(preparation, [post = guard_.poster(), box = this, serial, preparation](
                                            std::optional<keying::KeyedClipPreparation> done) {
            post([box, serial, preparation, done] {
                box->recordingEnded(serial, preparation, done);
            });
        });
    if (recording)
        recording_ = Recording{serial, preparation.url};
    return recording;
}

void LoopingPlayerBox::recordingEnded(std::uint64_t serial,
                                      const keying::KeyedClipPreparation& preparation,
                                      const std::optional<keying::KeyedClipPreparation>& done) {
    // Whether the loop that recorded still plays: not once it was unloaded, even when the same
    // clip has been loaded again since (that load records, or renders, on its own).
    const bool playing = recording_ && recording_->serial == serial;
    if (playing)
        recording_.reset();
    if (done) {
        armChangeOver(*done);
    } else if (playing && plainURL_ == preparation.url) {
        // Given up (a step or a seek left the first pass): the store renders it. A loop
        // unloaded in its first pass is not keyed again to store it: its next load records.
        exportFollowUp(preparation);
    }
}

void LoopingPlayerBox::renderFollowUp(const keying::KeyedClipPreparation& preparation) {
    // The player's first pass records the render: keying the clip a second time to store it
    // would run two keying pipelines for one clip at once.
    if (recording_ && recording_->url == preparation.url)
        return;
    exportFollowUp(preparation);
}

void LoopingPlayerBox::exportFollowUp(const keying::KeyedClipPreparation& preparation) {
    if (preparation.isFinished || !preparation.source || clips_ == nullptr)
        return;
    KeyedClipSource* clips = clips_;
    tasks_.run(
        renderKey,
        [clips, preparation] { return clips->renderAndRecord(preparation, preparation.url); },
        [this](std::optional<keying::KeyedClipPreparation> finished) {
            if (finished)
                armChangeOver(*finished);
        });
}

void LoopingPlayerBox::armChangeOver(const keying::KeyedClipPreparation& finished) {
    if (!plainURL_ || *plainURL_ != finished.url || looper_ == 0 || !finished.asset)
        return;
    changeOver_ = ChangeOver{looper_, finished};
}

void LoopingPlayerBox::onLoopCount(PlayerEngine::ItemID item) {
    if (!changeOver_ || changeOver_->looper != item)
        return;
    const std::string url = changeOver_->finished.url;
    guard_.post([this, item, url] { changeOver(item, url); });
}

void LoopingPlayerBox::changeOver(PlayerEngine::ItemID observed, const std::string& url) {
    if (!changeOver_ || looper_ != observed || !plainURL_ || *plainURL_ != url)
        return;
    const keying::KeyedClipPreparation finished = std::move(changeOver_->finished);
    changeOver_.reset();
    engine_.removeAll();
    PlayerItem item;
    item.url = finished.url;
    item.asset = finished.asset;
    item.loops = true;
    looper_ = engine_.install(std::move(item));
    failureWatch_ = looper_;
    readyWatch_ = 0;
    // The swap goes on in the state the learner has now: a clip paused since the render was
    // armed stays paused.
    updatePlayback();
    // The live keying pass lets go of its keyer, upscaler and frames once the frame it is
    // keying is done. The allocator keeps what they held for the process; it goes back to the
    // system a moment later, as at the end of a render, rather than staying held while the
    // learner stays on the page.
    mainThread_.schedule(handBackDelay, guard_.guarded([this] {
        tasks_.run(
            handBackKey, [] { keying::returnFreedMemoryToSystem(); }, [] {});
    }));
}

void LoopingPlayerBox::onFailed(PlayerEngine::ItemID item) {
    if (item == 0 || item != failureWatch_)
        return;
    guard_.post([this, item] { fallBack(item); });
}

void LoopingPlayerBox::fallBack(PlayerEngine::ItemID failedLooper) {
    if (failureWatch_ != failedLooper || engine_.currentItem() != failedLooper || !plainURL_)
        return;
    const std::string url = *plainURL_;
    tearDown();
    plainURL_ = url;
    installPlain(url, playback_);
}

void LoopingPlayerBox::onReady(PlayerEngine::ItemID item) {
    if (item == 0 || item != readyWatch_)
        return;
    guard_.post([this, item] {
        if (readyWatch_ != item)
            return;
        readyWatch_ = 0;
        setHasStarted(true);
    });
}

void LoopingPlayerBox::onFrameShown(PlayerEngine::ItemID item, double time) {
    if (!startWatch_ || hasStarted_ || item != engine_.currentItem())
        return;
    if (!firstTime_) {
        firstTime_ = time;
    } else if (time > *firstTime_) {
        setHasStarted(true);
        stopWatchingForStart();
    }
}

void LoopingPlayerBox::stopWatchingForStart() {
    startWatch_ = false;
    firstTime_.reset();
}

void LoopingPlayerBox::updatePlayback() {
    if (engine_.currentItem() == 0)
        return;
    if (wantsToPlay_ && suspensions_.empty()) {
        engine_.setRate(rate_);
        engine_.play();
    } else {
        engine_.pause();
    }
}

void LoopingPlayerBox::setRate(float rate) {
    rate_ = rate;
    engine_.setRate(rate);
}

void LoopingPlayerBox::tearDown() {
    failureWatch_ = 0;
    changeOver_.reset();
    recording_.reset();
    setHasStarted(false);
    stopWatchingForStart();
    tasks_.cancel(prepareKey);
    engine_.pause();
    looper_ = 0;
    engine_.removeAll();
    // A readiness report about the item just removed must not mark the next one started.
    readyWatch_ = 0;
}

}  // namespace korvala::ui
