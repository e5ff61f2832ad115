/*
 * Paints a capture session's latest frame into a picture of the view's size, turned, fitted whole
 * and mirrored. `makeView` ties a view to the current session and, when there is one, gives it a
 * connection that the recorder also receives. `updateView` moves the view to another session, and
 * `paint` reads the session and connection afresh on each call, so a changed rotation shows in the
 * next picture.
 */
#include "korvala/keying/CameraPreview.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace korvala::keying {

std::unique_ptr<CameraPreview::PreviewView> CameraPreview::makeView() const {
    auto view = std::make_unique<PreviewView>();
    view->session_ = session;
    ++view->sessionChanges_;
    if (session) {
        view->connection_ = std::make_shared<media::PreviewConnection>();
        view->connection_->automaticallyAdjustsMirroring = false;
        view->connection_->isMirrored = true;
    }
    if (recorder)
        recorder->attachPreview(view->connection_);
    return view;
}

void CameraPreview::updateView(PreviewView& view) const {
    if (!view.session_ || view.session_ != session) {
        view.session_ = session;
        ++view.sessionChanges_;
    }
}

Region CameraPreview::letterbox(cv::Size frame, cv::Size view) {
    if (frame.width <= 0 || frame.height <= 0 || view.width <= 0 || view.height <= 0)
        return {};
    const double scale = std::min(static_cast<double>(view.width) / frame.width,
                                  static_cast<double>(view.height) / frame.height);
    const double w = frame.width * scale, h = frame.height * scale;
    return Region{(view.width - w) / 2, (view.height - h) / 2, w, h};
}

std::optional<platform::Image> CameraPreview::PreviewView::paint(cv::Size viewSize) const {
    if (!session_ || viewSize.width <= 0 || viewSize.height <= 0)
        return std::nullopt;
    const auto frame = session_->latestFrame();
    if (!frame || frame->empty())
        return std::nullopt;
    // Wraps the frame's pixels without copying, so `frame` must outlive `source` and nothing may
    // write through it.
    cv::Mat source(frame->height, frame->width, CV_8UC4, const_cast<std::uint8_t*>(frame->row(0)),
                   static_cast<std::size_t>(frame->stride));
    // The recorder sets the connection's rotation (clockwise degrees); the picture turns with it.
    if (connection_) {
        const double angle = connection_->videoRotationAngle;
        // `%` keeps the sign, hence the correction below: −90 gives −1, then 3, a counterclockwise
        // turn; 450 gives 1.
        int quarter = std::isfinite(angle) ? static_cast<int>(std::lround(angle / 90.0)) % 4 : 0;
        if (quarter < 0)
            quarter += 4;
        if (quarter != 0) {
            cv::Mat turned;
            cv::rotate(source, turned,
                       quarter == 1   ? cv::ROTATE_90_CLOCKWISE
                       : quarter == 2 ? cv::ROTATE_180
                                      : cv::ROTATE_90_COUNTERCLOCKWISE);
            source = turned;
        }
    }
    const Region fitted = letterbox(source.size(), viewSize);
    // At least one pixel each way, as `cv::resize` refuses an empty size.
    const cv::Rect target(static_cast<int>(std::lround(fitted.x)),
                          static_cast<int>(std::lround(fitted.y)),
                          std::max(1, static_cast<int>(std::lround(fitted.width))),
                          std::max(1, static_cast<int>(std::lround(fitted.height))));
    cv::Mat scaled;
    cv::resize(source, scaled, target.size(), 0, 0, cv::INTER_AREA);
    // Mirrored after the turn, so left and right swap as seen in the view.
    if (connection_ && connection_->isMirrored)
        cv::flip(scaled, scaled, 1);
    auto out = platform::Image::make(viewSize.width, viewSize.height);
    cv::Mat canvas(viewSize.height, viewSize.width, CV_8UC4, out.row(0),
                   static_cast<std::size_t>(out.stride));
    scaled.copyTo(canvas(target & cv::Rect(0, 0, viewSize.width, viewSize.height)));
    return out;
}

}  // namespace korvala::keying
