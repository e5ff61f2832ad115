#pragma once
// The decoder's frame inside a `VideoFrame`.
#include "FFmpegSupport.hpp"
#include "korvala/media/VideoFrame.hpp"

namespace korvala::media {

struct VideoFrame::Decoded {
    detail::FramePtr frame;  ///< a reference to the decoder's buffers
    int rotation = 0;        ///< clockwise turn on display: 0, 90, 180 or 270
    bool mirrored = false;   ///< mirrored left to right on display
};

}  // namespace korvala::media
