#pragma once
// The one shared set of playback controls of a window: play or pause, speed, frame stepping and
// mirroring. It holds no player; players follow it, and the bar, the keys and the menu change it,
// so every way of acting on the video has the same effect. One per window, main thread only.
#include <QObject>
#include <array>
#include <cstdint>

namespace korvala::ui {

class PlaybackTransport : public QObject {
    Q_OBJECT
  public:
    /// The latest frame-step request. A consumer acts on every change of `serial` and never
    /// compares `frames` with the previous request: two equal steps in a row are two requests.
    struct Step {
        std::int64_t serial = 0;  ///< requests made on this transport; 0 before the first
        std::int64_t frames = 0;  ///< negative backwards, positive forwards
        friend bool operator==(const Step&, const Step&) = default;
    };

    /// The speeds a learner can choose, slowest first; there is none above full speed.
    static constexpr std::array<float, 4> speeds{0.25F, 0.5F, 0.75F, 1.0F};

    explicit PlaybackTransport(QObject* parent = nullptr);

    float rate() const noexcept { return rate_; }
    bool isPlaying() const noexcept { return isPlaying_; }
    bool isMirrored() const noexcept { return isMirrored_; }
    Step step() const noexcept { return step_; }

    // Each setter publishes only a real change.
    void setRate(float value);
    void setPlaying(bool value);
    void setMirrored(bool value);

    /// Pauses (published first) and then asks every player to move by `frames` frames.
    void step(std::int64_t frames);
    /// One entry down the speed list; nothing at the slowest or off the list.
    void slower();
    /// One entry up the speed list; nothing at full speed or off the list.
    void faster();

  signals:
    void rateChanged();
    void isPlayingChanged();
    void isMirroredChanged();
    void stepChanged();

  private:
    float rate_ = 1.0F;
    bool isPlaying_ = true;
    bool isMirrored_ = false;
    Step step_;
};

}  // namespace korvala::ui
