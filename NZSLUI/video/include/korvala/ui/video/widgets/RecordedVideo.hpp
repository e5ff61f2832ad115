#pragma once
// Plays back a recording of the learner in a loop, at the recording's own shape: the display
// ratio measured from the file (4:3 until it is known, and for a file without a picture), at
// most 480 wide, centred, with rounded corners. No keying and no transport.
#include <QWidget>
#include <filesystem>
#include <memory>

#include "korvala/ui/video/RecordedVideoRatio.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"
#include "korvala/ui/views/HeightForWidthWidget.hpp"

namespace korvala::ui {

class RecordedVideo : public HeightForWidthWidget {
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

    int heightForWidth(int width) const override;

  protected:
    int preferredWidth() const override { return maximumVideoWidth; }
    void place() override;

  private:
    std::filesystem::path file_;
    RecordedVideoRatio ratio_;
    LoopingVideoPlayer* player_;
};

}  // namespace korvala::ui
