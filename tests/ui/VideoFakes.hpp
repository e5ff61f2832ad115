#pragma once
// Stand-ins for the video views' tests: a player engine that plays on the manual executor's
// clock and is told when it is ready, loops or fails; a keyed-clip source whose preparations and
// renders the test hands out; and small clip files made at test time.
#include <QString>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/video/KeyedClipSource.hpp"
#include "korvala/ui/video/PlayerEngine.hpp"

namespace korvala::testing {

class FakePlayerEngine final : public ui::PlayerEngine {
  public:
    static constexpr std::chrono::milliseconds frame{40};

    explicit FakePlayerEngine(ui::Executor& clock) : clock_(clock) {}
    ~FakePlayerEngine() override { stopClock(); }

    struct Install {
        ItemID id = 0;
        ui::PlayerItem item;
    };
    std::vector<Install> installs;
    std::vector<std::int64_t> steps;

    ItemID install(ui::PlayerItem item) override {
        removeAll();
        current_ = ++next_;
        installs.push_back({current_, std::move(item)});
        return current_;
    }
    void removeAll() override {
        stopClock();
        current_ = 0;
        paused_ = true;
        ready_ = false;
        time_ = 0;
    }
    ItemID currentItem() const override { return current_; }
    bool isReady() const override { return ready_; }
    void play() override {
        if (current_ == 0 || !paused_)
            return;
        paused_ = false;
        tickLater();
    }
    void pause() override {
        paused_ = true;
        stopClock();
    }
    bool isPaused() const override { return paused_; }
    void setRate(float rate) override {
        rate_ = rate;
        if (!paused_) {
            stopClock();
            tickLater();
        }
    }
    float rate() const override { return rate_; }
    void step(std::int64_t frames) override {
        pause();
        steps.push_back(frames);
        time_ += static_cast<double>(frames) * 0.04;
        emit frameShown(current_, time_);
    }
    void setDisplaySize(media::FrameSize size) override { displaySizes.push_back(size); }
    const platform::Image& currentFrame() const override { return picture_; }
    double currentTime() const override { return time_; }

    bool isPlaying() const { return current_ != 0 && !paused_; }
    std::vector<media::FrameSize> displaySizes;  ///< as the view told them, in order
    const ui::PlayerItem& lastItem() const { return installs.back().item; }
    void setPicture(platform::Image picture) { picture_ = std::move(picture); }

    /// The current item's first frame is decoded (or an older item's report comes late).
    void becomeReady(std::optional<ItemID> item = std::nullopt) {
        if (!item)
            ready_ = true;
        emit ready(item.value_or(current_));
        emit frameShown(item.value_or(current_), time_);
    }
    void finishLoop() { emit loopCountChanged(current_, ++loops_); }
    void fail() { emit failed(current_, QStringLiteral("The clip could not be read.")); }

  private:
    void tickLater() {
        const auto hold = std::chrono::milliseconds(static_cast<int>(frame.count() / rate_));
        timer_ = clock_.schedule(hold, [this] {
            timer_ = 0;
            time_ += 0.04;
            ready_ = true;
            emit frameShown(current_, time_);
            if (!paused_)
                tickLater();
        });
    }
    void stopClock() {
        if (timer_ != 0)
            clock_.cancel(timer_);
        timer_ = 0;
    }

    ui::Executor& clock_;
    ItemID current_ = 0;
    ItemID next_ = 0;
    bool paused_ = true;
    bool ready_ = false;
    float rate_ = 1.0F;
    double time_ = 0;
    int loops_ = 0;
    ui::Executor::TimerID timer_ = 0;
    platform::Image picture_;
};

/// A live-keyed preparation of `url`, with a loop range and a source to render from.
keying::KeyedClipPreparation liveKeyed(const std::string& url);
/// The stored render of `url`.
keying::KeyedClipPreparation renderedKeyed(const std::string& url);

class FakeKeyedClips final : public ui::KeyedClipSource {
  public:
    std::map<std::string, keying::KeyedClipPreparation> finished;
    /// What the render to disk gives back; nothing: no render was made.
    std::optional<keying::KeyedClipPreparation> rendered;
    /// Every URL has a stored render (`renderedKeyed`), so no player waits for a preparation.
    bool rendersEveryClip = false;
    /// Every URL is keyed live (`liveKeyed`), so a looping player records its first pass.
    bool keysEveryClipLive = false;
    int prepares = 0;
    int renders = 0;
    /// The URLs asked for, by either call, in order.
    std::vector<std::string> asked;

    std::optional<keying::KeyedClipPreparation> finishedPreparation(
        const std::string& url) override {
        asked.push_back(url);
        if (auto found = finished.find(url); found != finished.end())
            return found->second;
        if (rendersEveryClip)
            return renderedKeyed(url);
        if (keysEveryClipLive)
            return liveKeyed(url);
        return std::nullopt;
    }
    std::shared_future<keying::KeyedClipPreparation> prepare(const std::string& url) override {
        asked.push_back(url);
        ++prepares;
        auto [it, made] = pending_.try_emplace(url);
        if (made)
            futures_[url] = it->second.get_future().share();
        return futures_[url];
    }
    /// Ends the preparation of `url`.
    void deliver(const std::string& url, const keying::KeyedClipPreparation& preparation) {
        pending_.at(url).set_value(preparation);
    }
    std::optional<keying::KeyedClipPreparation> renderAndRecord(const keying::KeyedClipPreparation&,
                                                                const std::string&) override {
        ++renders;
        return rendered;
    }
    /// Whether the player's first pass may record the render (else the store renders it).
    bool records = false;
    int recordings = 0;
    /// How the last recording ends: call it as the recording's thread would.
    RecordingDone recordingDone;
    std::shared_ptr<keying::LoopRecording> recordLoop(const keying::KeyedClipPreparation&,
                                                      RecordingDone done) override {
        if (!records)
            return nullptr;
        struct Inert final : keying::LoopRecording {
            bool take(std::int64_t, const platform::Image&) override { return true; }
            void finish() override {}
            void abandon() override {}
        };
        ++recordings;
        recordingDone = std::move(done);
        return std::make_shared<Inert>();
    }
    /// Downloads by URL; a URL without one has no local file.
    std::map<std::string, std::filesystem::path> localFiles;
    std::optional<std::filesystem::path> localFile(const std::string& url) override {
        if (auto found = localFiles.find(url); found != localFiles.end())
            return found->second;
        return std::nullopt;
    }

  private:
    std::map<std::string, std::promise<keying::KeyedClipPreparation>> pending_;
    std::map<std::string, std::shared_future<keying::KeyedClipPreparation>> futures_;
};

/// Writes an H.264 clip whose frame n is one flat colour, red `colourOf(n)`. `rotation` 90
/// stores a quarter turn: the coded frames are then height × width.
void writeColourClip(const std::filesystem::path& file, int width, int height, int fps, int frames,
                     int rotation = 0);
inline int colourOf(int n) {
    return 12 * n + 6;
}
/// The frame number of a picture of such a clip (from its centre pixel), or -1.
int frameNumberOf(const platform::Image& picture);
/// A file with one second of silent PCM audio and no video.
void writeAudioOnlyFile(const std::filesystem::path& file);

}  // namespace korvala::testing
