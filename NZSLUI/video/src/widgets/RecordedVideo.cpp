/*
 * Shows one recorded video file in a player centred in the widget, with rounded corners and its
 * aspect ratio kept. The measured ratio drives both `heightForWidth` and `place`, so the height
 * asked of the layout matches the frame laid out in it.
 */
#include "korvala/ui/video/widgets/RecordedVideo.hpp"

#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace korvala::ui {

RecordedVideo::RecordedVideo(std::filesystem::path file, std::unique_ptr<PlayerEngine> engine,
                             LoopingVideoPlayer::Services services, QWidget* parent)
    : HeightForWidthWidget(parent),
      file_(std::move(file)),
      ratio_(*services.mainThread, *services.worker) {
    LoopingVideoPlayer::Options options;
    options.keyed = false;
    options.tapToSlow = true;
    player_ = new LoopingVideoPlayer(file_.string(), std::move(options), std::move(engine),
                                     services, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&ratio_, &RecordedVideoRatio::ratioChanged, this, [this] {
        updateGeometry();
        place();
    });
    // Measured after the connection is made, so that a ratio announced straight away is not
    // missed.
    ratio_.measure(file_);
}

void RecordedVideo::setFile(std::filesystem::path file) {
    if (file == file_)
        return;
    file_ = std::move(file);
    ratio_.measure(file_);
    player_->setUrl(file_.string());
}

int RecordedVideo::heightForWidth(int width) const {
    const int w = std::min(width, maximumVideoWidth);
    return static_cast<int>(std::lround(w / ratio_.shownRatio()));
}

// Fits to the width first, then to the height if that overflows. With ratio 1.5 in a 300 by 100
// widget, and the width cap not reached, 300 by 200 is too tall, so the frame becomes 150 by 100
// at x = 75.
void RecordedVideo::place() {
    const double ratio = ratio_.shownRatio();
    double w = std::min<double>(width(), maximumVideoWidth);
    double h = w / ratio;
    if (h > height()) {
        h = height();
        w = h * ratio;
    }
    const QRect frame(static_cast<int>(std::lround((width() - w) / 2)),
                      static_cast<int>(std::lround((height() - h) / 2)),
                      static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    player_->setGeometry(frame);
    QPainterPath rounded;
    // The mask is in the player's own coordinates, hence the origin at 0, 0.
    rounded.addRoundedRect(QRectF(0, 0, frame.width(), frame.height()), cornerRadius, cornerRadius);
    player_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

}  // namespace korvala::ui
