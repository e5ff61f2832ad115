#pragma once
// Renders one output frame of a keyed composition: upscales and keys it; inside the seam keys
// both tracks' frames, each on its own, and dissolves the keyed frames (at the seam's weights
// 0 and 1 only the frame that shows is keyed).
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

/// A frame request that cannot be rendered: domain "KeyingCompositor", code 1.
class KeyingCompositorError : public std::runtime_error {
  public:
    KeyingCompositorError() : std::runtime_error("KeyingCompositor error 1") {}
    static constexpr const char* domain = "KeyingCompositor";
    static constexpr int code = 1;
};

struct CompositionRequest {
    double compositionTime = 0;  ///< NaN when unknown
    const KeyingInstruction* instruction = nullptr;
    cv::Mat outgoing;  ///< linear RGBA source frame of the outgoing track
    cv::Mat incoming;  ///< the incoming track's frame inside the seam, or empty
    /// The 8-bit frame `outgoing` was made from by `linearFromImage`, or empty.
    platform::Image outgoingBytes = {};
    /// Makes `outgoing` from `outgoingBytes` when a reader leaves it empty: a frame keyed from
    /// its bytes is made linear only where the keyer needs it so.
    std::function<cv::Mat()> makeOutgoing = {};
    /// Inside a seam, the 8-bit frame `incoming` was made from, or, when a reader leaves
    /// `incoming` empty, the frame itself, made linear where its keying needs it so.
    platform::Image incomingBytes = {};
    /// Makes `incoming` when a reader leaves it empty (else it is made from `incomingBytes`).
    std::function<cv::Mat()> makeIncoming = {};
    /// Where a seam's dissolve of the two keyed frames is written when nothing else holds it
    /// any more (a reader's buffer kept from frame to frame), or nothing for a buffer of its
    /// own.
    cv::Mat* blendBuffer = nullptr;
    /// Whether the matte is steadied against the track's frame before it. A frame keyed on its
    /// own (false) is neither steadied nor remembered: the steadier's streams stay as they
    /// were, so a frame keyed out of a pass's order breaks no run of steadied frames.
    bool steadied = true;
};

class KeyingCompositor {
  public:
    /// The keyed frame, premultiplied linear RGBA. Throws `KeyingCompositorError` when the
    /// request has no instruction or no outgoing frame.
    static cv::Mat render(const CompositionRequest& request);
    /// `imageFromLinear(render(request), true)`, pixel for pixel: the keyed frame as 8-bit sRGB
    /// RGBA with straight alpha, made without the enlarged float frame where there is one.
    /// Inside the seam it is the same dissolve of the two keyed frames, made from the two
    /// frames keyed to 8 bits (so within a step of 8-bit rounding of the float one).
    static platform::Image renderImage(const CompositionRequest& request);
    /// Weight of the incoming frame at `time` inside a seam instruction.
    static double seamWeight(const KeyingInstruction& instruction, double time);
    /// The dissolve of two frames (0 shows `outgoing`, 1 `incoming`) into `buffer`, written
    /// over when nothing else holds it (else into another of the keying stages' pool).
    static cv::Mat blend(const cv::Mat& outgoing, const cv::Mat& incoming, double weight,
                         cv::Mat& buffer);
};

}  // namespace korvala::keying
