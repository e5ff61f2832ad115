#pragma once
// What plays one looping clip for a video view: an item installed with an optional per-frame
// compositor and loop range, played, paused, slowed and stepped frame by frame. Always muted:
// sign clips carry no sound. Every signal names the item it is about, so that a late report
// about an item that has since been replaced can be told apart. Main thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::ui {

/// What to play.
struct PlayerItem {
    /// The clip's URL. A plain item (no `asset`) plays it, through the clip cache's local file
    /// when it is remote.
    std::string url;
    /// A laid-out clip to play instead of `url`: a keyed loop or a stored keyed render.
    std::shared_ptr<const keying::Composition> asset;
    /// How every frame of `asset` is rendered while it plays; absent: frames as decoded.
    std::shared_ptr<const keying::VideoComposition> composition;
    /// The part of the clip that loops; absent: all of it.
    std::optional<keying::TimeRange> loopRange;
    bool loops = true;
    /// Takes the keyed frames of the first pass through the loop, from its first frame to its
    /// last, so that storing the render keys nothing again; a pass that leaves that order (a
    /// step back, a seek) gives the recording up.
    std::shared_ptr<keying::LoopRecording> recording;
};

class PlayerEngine : public QObject {
    Q_OBJECT
  public:
    using ItemID = std::uint64_t;  ///< 0 is never an item

    explicit PlayerEngine(QObject* parent = nullptr) : QObject(parent) {}
    ~PlayerEngine() override = default;

    /// Replaces whatever was installed with `item`, paused on its first frame (once decoded).
    virtual ItemID install(PlayerItem item) = 0;
    /// Stops and unloads the current item.
    virtual void removeAll() = 0;
    /// The installed item, or 0.
    virtual ItemID currentItem() const = 0;
    /// Whether the installed item has its first frame ready to show.
    virtual bool isReady() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPaused() const = 0;
    /// The speed at which the item plays; a paused engine stays paused.
    virtual void setRate(float rate) = 0;
    virtual float rate() const = 0;
    /// Moves the paused item by whole frames, across the loop seam either way.
    virtual void step(std::int64_t frames) = 0;
    /// The room, in device pixels, the view shows frames in (empty: unknown). An engine may
    /// then make its frames no larger than the picture fitted inside it; frames already made
    /// keep their size.
    virtual void setDisplaySize(media::FrameSize size) { (void)size; }

    /// The frame on show (empty before the first one) and its presentation time in seconds.
    virtual const platform::Image& currentFrame() const = 0;
    virtual double currentTime() const = 0;
    bool isMuted() const noexcept { return true; }

  signals:
    /// The item's first frame is decoded and shown.
    void ready(korvala::ui::PlayerEngine::ItemID item);
    /// A frame came on show (playing or stepping).
    void frameShown(korvala::ui::PlayerEngine::ItemID item, double time);
    /// Playback went past the loop's end and on from its start `count` times.
    void loopCountChanged(korvala::ui::PlayerEngine::ItemID item, int count);
    /// The item cannot be played; `message` is for the learner.
    void failed(korvala::ui::PlayerEngine::ItemID item, const QString& message);
};

}  // namespace korvala::ui
