#pragma once
// The live camera picture beside a practice sentence, as a model free of any widget toolkit:
// the view shows the recorder's preview frames mirrored and fitted inside its bounds without
// cropping, and hands the preview's connection to the recorder so it can apply its rotation.
#include <memory>

#include <opencv2/core.hpp>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/media/SignRecording.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

struct CameraPreview {
    std::shared_ptr<media::PreviewSession> session;
    media::SignRecording* recorder = nullptr;

    /// The hosted view: shows one session through one connection.
    class PreviewView {
      public:
        PreviewView() = default;
        const std::shared_ptr<media::PreviewSession>& session() const noexcept { return session_; }
        void setSession(std::shared_ptr<media::PreviewSession> session) {
            session_ = std::move(session);
        }
        /// Present while the view shows a session (a camera input to connect to).
        const std::shared_ptr<media::PreviewConnection>& connection() const noexcept {
            return connection_;
        }
        /// How many times the session was pointed at (for the view's owner to repaint).
        int sessionChanges() const noexcept { return sessionChanges_; }

        /// The newest frame painted into a picture of `viewSize`: turned by the connection's
        /// rotation, fitted whole, centred, mirrored when the connection says so; transparent
        /// bars fill the rest. Nothing before the first frame.
        std::optional<platform::Image> paint(cv::Size viewSize) const;

      private:
        friend struct CameraPreview;
        std::shared_ptr<media::PreviewSession> session_;
        std::shared_ptr<media::PreviewConnection> connection_;
        int sessionChanges_ = 0;
    };

    /// Makes the view: points it at `session`, mirrors its connection (automatic mirroring off)
    /// and hands the connection, or nothing, to the recorder.
    std::unique_ptr<PreviewView> makeView() const;
    /// Points an existing view at `session` when it shows another one; nothing else changes.
    void updateView(PreviewView& view) const;

    /// Where a frame of `frame` size sits inside `view`: as large as fits, centred.
    static Region letterbox(cv::Size frame, cv::Size view);
};

}  // namespace korvala::keying
