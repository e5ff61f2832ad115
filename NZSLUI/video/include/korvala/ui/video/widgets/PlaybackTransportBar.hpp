#pragma once
// The compact row of playback controls under a sign's video: previous frame, play or pause,
// next frame, the speed picker and the mirror toggle. It edits a transport and keeps no state
// of its own; the player follows the transport, and the row follows it too.
#include <QButtonGroup>
#include <QToolButton>
#include <QWidget>
#include <array>

#include "korvala/ui/playback/PlaybackTransport.hpp"

namespace korvala::ui {

class PlaybackTransportBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maximumWidth = 480;

    /// `transport` must outlive the bar.
    explicit PlaybackTransportBar(PlaybackTransport& transport, QWidget* parent = nullptr);

    /// The fixed text of a speed segment: "¼×", "½×", "¾×", and "1×" for any other rate.
    static QString speedText(float rate);

    QToolButton* previousFrameButton() const noexcept { return previous_; }
    QToolButton* playPauseButton() const noexcept { return playPause_; }
    QToolButton* nextFrameButton() const noexcept { return next_; }
    QToolButton* mirrorButton() const noexcept { return mirror_; }
    /// The speed segments, in the order of the speed list.
    const std::array<QToolButton*, 4>& speedSegments() const noexcept { return speeds_; }
    /// The symbol the play or pause button shows now.
    const char* playPauseSymbol() const noexcept;

  private:
    void refresh();

    PlaybackTransport& transport_;
    QToolButton* previous_;
    QToolButton* playPause_;
    QToolButton* next_;
    QToolButton* mirror_;
    QWidget* speedPicker_;
    QButtonGroup* speedGroup_;
    std::array<QToolButton*, 4> speeds_{};
};

}  // namespace korvala::ui
