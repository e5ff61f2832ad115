#pragma once
// One keyer per clip: turns each frame of a sign video into the signer over a backdrop
// (transparent by default), keying every frame against the same plate.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>

#include "korvala/keying/FaceDetector.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeySettings.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/PlateCapture.hpp"
#include "korvala/keying/TemporalSteadier.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

class BackgroundKeyer {
  public:
    using Plate = KeyPlate;
    enum class PlateStatus { ready, pending, failed };
    using CalibrationCallback = std::function<void(const std::optional<KeyCalibration>&)>;
    /// Applied to the refined matte (the temporal steadier's matte step).
    using MatteHook = std::function<cv::Mat(const cv::Mat&)>;
    /// The same step a row at a time, begun for a matte of the size given, which is +0 outside
    /// `reach`.
    using MatteRowsHook = std::function<std::unique_ptr<TemporalSteadier::MatteRows>(
        cv::Size matteSize, const cv::Rect& reach)>;

    /// Throws `std::invalid_argument` without keying services.
    BackgroundKeyer(KeyParameters& parameters, std::optional<Plate> plate,
                    CalibrationCallback onCalibrated, std::shared_ptr<KeyingServices> services);
    BackgroundKeyer(const BackgroundKeyer&) = delete;
    BackgroundKeyer& operator=(const BackgroundKeyer&) = delete;

    /// Keys one frame and returns premultiplied linear RGBA; never fails. `frame` is what the
    /// matte is made from; `picture` (empty: the frame) is composited; `plateSource` (empty: the
    /// analysis frame) is what a pending plate is captured from. `frameBytes`, when given, is
    /// the 8-bit sRGB frame `frame` was made by `linearFromImage`: the plate matte then reads
    /// its gamma-encoded colours from a table instead of computing them (the same values).
    /// `encoded`, when given, may receive the keyed picture as 8-bit sRGB with straight alpha
    /// (the bytes `imageFromLinear(key(…), true)` would give); an empty picture then comes back.
    /// `track` names the stream of frames this one belongs to: each track has its own head
    /// region, searched and kept apart from the others'. `place`, when known (0 or more), is the
    /// frame's index in its composition: the head region is then the one searched for the six
    /// frames it belongs to, the same on every pass through them (see `trackedHeadRegion`).
    cv::Mat key(const cv::Mat& frame, const cv::Mat& picture = {}, const cv::Mat& plateSource = {},
                const MatteHook& matteHook = {}, const platform::Image* frameBytes = nullptr,
                platform::Image* encoded = nullptr, std::int32_t track = 0,
                std::int64_t place = -1);
    /// `key(linear(), {}, {}, {}, &frameBytes, &encoded)` where `linear()` gives the frame
    /// `linearFromImage(frameBytes)`: the keyed frame comes back the same, and `linear` is
    /// called only where a stage reads the whole linear frame (the plate's capture, a face
    /// search, a setting the keyer's byte path does not cover). With a `matteHook`, it is
    /// `key(linear(), {}, {}, matteHook, &frameBytes, &encoded)`, and the refined matte is
    /// whole before the hook sees it. With a `matteRowsHook` too, the steps the byte path covers
    /// take each refined row through it instead, as the row is made, with the same result; the
    /// others still take the whole matte through `matteHook`.
    cv::Mat keyFromBytes(const platform::Image& frameBytes, const std::function<cv::Mat()>& linear,
                         platform::Image& encoded, const MatteHook& matteHook = {},
                         const MatteRowsHook& matteRowsHook = {}, std::int32_t track = 0,
                         std::int64_t place = -1);

    /// Bytes of the frame buffers and the stretched walls this keyer keeps for its next frames.
    std::size_t heldBytes() const;
    /// Lets go of the frame buffers and the stretched wall kept for the next frames; the next
    /// frame makes them again, with the same results.
    void releaseBuffers();

    PlateStatus plateStatus() const;
    std::optional<Plate> plate() const;

    /// The settings this keyer reads at the start of every frame.
    KeyParameters& parameters() const noexcept { return parameters_; }

    /// The head region of a track's frames. With the frame's `place` unknown (below 0) it is
    /// re-detected on the track's 1st, 7th, 13th, … call. With it known, the frames 0–5, 6–11, …
    /// of the track share one region: searched in the first of them keyed (on a pass from the
    /// start, frames 0, 6, 12, …) and kept for the track's life, so that every pass through a
    /// loop, whichever frame it starts from, keys its frames with the same regions.
    std::optional<Region> trackedHeadRegion(const cv::Mat& frame, std::int32_t track = 0,
                                            std::int64_t place = -1);

    /// The keyed still (straight alpha, transparent where the wall was) and the plate captured
    /// from it, or nothing.
    static std::optional<std::pair<platform::Image, Plate>> keyPoster(const platform::Image& still,
                                                                      KeyingServices& services);

    // The steps of a frame, usable on their own.
    static std::optional<Region> detectHeadRegion(const cv::Mat& frame, KeyingServices& services);
    /// The plate matte with 6-pixel bands cleared along the left, right and top edges.
    static std::optional<cv::Mat> plateMatte(const cv::Mat& frame,
                                             const std::optional<Plate>& plate,
                                             const KeySettings& settings);
    static cv::Mat fillSmallHoles(const cv::Mat& matte, const std::optional<Region>& region);
    /// The smaller of the matte and its Gaussian blur: edges soften inward only.
    static cv::Mat smoothMatte(const cv::Mat& matte, double sigma);
    /// The backdrop picture (premultiplied); `clear` gives a transparent one.
    static cv::Mat backdrop(KeySettings::Backdrop kind, cv::Size size);

  private:
    std::optional<Plate> platePlease(const cv::Mat& source);
    /// The matte of `analysis` (the frame as the settings have it analysed) by the settings'
    /// method, before any refinement, and the guide's luma when the plate pass measures it;
    /// nothing when the frame cannot be keyed.
    std::optional<cv::Mat> rawMatte(const cv::Mat& frame, const cv::Mat& analysis,
                                    const cv::Mat& picture, const std::optional<Plate>& plate,
                                    const KeySettings& settings,
                                    const KeyRefinements::Switches& switches,
                                    const platform::Image* frameBytes, std::int32_t track,
                                    std::int64_t place, cv::Mat& guideLuma);
    /// The first half of trackedHeadRegion: counts the call and says whether to search.
    struct HeadTracking {
        std::optional<Region> region;  ///< the one last found, or the frame's group's
        bool search = false;
        std::int32_t track = 0;
        std::int64_t group = -1;  ///< of six frames, when the frame's place is known
    };
    HeadTracking startHeadTracking(std::int32_t track, std::int64_t place);
    /// The second half: searches when told to and keeps what it finds.
    std::optional<Region> finishHeadTracking(const HeadTracking& tracking, const cv::Mat& frame);
    /// The same, searching the frame's bytes.
    std::optional<Region> finishHeadTracking(const HeadTracking& tracking,
                                             const platform::Image& frame);
    /// Keeps the head region of the faces `search` finds in a frame of `size`, or the last one.
    std::optional<Region> finishHeadTracking(
        const HeadTracking& tracking, cv::Size size,
        const std::function<std::vector<FaceBox>(FaceDetector&)>& search);
    /// detectHeadRegion with the faces `search` finds in a frame of `size`.
    static std::optional<Region> detectHeadRegion(
        cv::Size size, KeyingServices& services,
        const std::function<std::vector<FaceBox>(FaceDetector&)>& search);
    /// The plate stretched onto a frame size and gamma-encoded, kept for the next frame: one
    /// float row of 3 × width per frame row, its red, green and blue planes one after another.
    cv::Mat encodedWallFor(const Plate& plate, cv::Size size);
    /// The plate stretched onto a frame size (linear RGBA), kept for the next frame: the plate
    /// itself is kept as its small grid. Only the paths that read the wall whole use it; keying
    /// from bytes lets decontamination stretch the grid row by row.
    cv::Mat wallFor(const Plate& plate, cv::Size size);
    /// The planes of `encodedWallFor` of a linear wall at its own size, made afresh.
    static cv::Mat encodedWallPlanes(const cv::Mat& linear);
    /// The plate matte of a linear frame against a gamma-encoded wall.
    static cv::Mat plateMatteOver(const cv::Mat& frame, const cv::Mat& wall,
                                  const KeyCalibration& calibration, const KeySettings& settings);
    /// plateMatteOver into `matte`, against a wall of `encodedWallFor`, and with a `guide` its
    /// gamma-encoded luma into `guideLuma`; `frameBytes` as for `key`.
    static void plateMatteInto(const cv::Mat& frame, const cv::Mat& wallPlanes,
                               const KeyCalibration& calibration, const KeySettings& settings,
                               cv::Mat& matte, const cv::Mat* guide, cv::Mat& guideLuma,
                               const platform::Image* frameBytes = nullptr);
    /// The gamma-encoded luma of row `y` of 8-bit `frame` over columns [begin, end), as
    /// plateMatteInto measures it, into `guideLuma`.
    static void guideLumaOfBytes(const platform::Image& frame, int y, int begin, int end,
                                 cv::Mat& guideLuma);
    /// fillSmallHoles with a region, written into the matte itself.
    static void fillSmallHolesInPlace(cv::Mat& matte, const Region& region);
    std::optional<cv::Mat> personMatte(const cv::Mat& frame);
    /// The guided filter, decontamination and 8-bit encoding of a frame in one pass; the
    /// picture and the guide's luma are the raw matte's size.
    cv::Mat keyStraightToBytes(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                               const cv::Mat& guideLuma, const KeySettings& settings,
                               platform::Image& encoded);

    KeyParameters& parameters_;
    CalibrationCallback onCalibrated_;
    std::shared_ptr<KeyingServices> services_;

    mutable std::mutex plateMutex_;
    PlateStatus status_;
    std::optional<Plate> plate_;

    struct HeadState {
        std::optional<Region> lastRegion;
        long frame = 0;
        /// The region of each group of six frames searched so far (nothing: none was known
        /// then); a few hundred at most for a sign clip.
        std::map<std::int64_t, std::optional<Region>> groups;
    };
    std::mutex headMutex_;
    std::map<std::int32_t, HeadState> heads_;

    std::mutex segmentationMutex_;

    mutable std::mutex wallMutex_;
    std::shared_ptr<const cv::Mat> wallSource_;
    cv::Mat encodedWall_;
    std::shared_ptr<const cv::Mat> linearSource_;
    cv::Mat linearWall_;

    // Per-frame buffers, handed out again once a frame has let go of them.
    BufferPool outputs_;  // the keyed pictures handed out
    // The same in 8 bits. A live loop's player keeps up to a dozen of them while it plays (the
    // frames ahead, the one behind, the loop's opening, the one on show): one made past the
    // pool is fresh memory, a page fault for every page of it and its zeroing.
    ImagePool encodedOutputs_{16};
    BufferPool mattes_;
    BufferPool guideLumas_;
    BufferPool refinedMattes_;
};

}  // namespace korvala::keying
