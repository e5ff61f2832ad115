#pragma once
// Plays back a recording of the learner in a loop, at the recording's own shape: the display
// ratio measured from the file (4:3 until it is known, and for a file without a picture), at
// most 480 wide, centred, with rounded corners. No keying and no transport.
#include <QWidget>
#include <filesystem>
#include <memory>

#include "korvala/ui/video/RecordedVideoRatio.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"

namespace korvala::ui {

class RecordedVideo : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maximumVideoWidth = 480;
    static constexpr int cornerRadius = 8;

    RecordedVideo(std::filesystem::path file, std::unique_ptr<PlayerEngine> engine,
                  LoopingVideoPlayer::Services services, QWidget* parent = nullptr);

    /// Plays another recording; the shape stays until the new one is measured.
    void setFile(std::filesystem::path file);

    LoopingVideoPlayer* player() const noexcept { return player_; }
    const RecordedVideoRatio& ratio() const noexcept { return ratio_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    std::filesystem::path file_;
    RecordedVideoRatio ratio_;
    LoopingVideoPlayer* player_;
};

}  // namespace korvala::ui
