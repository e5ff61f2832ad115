// The keyer's head region: where the face search finds the signer's head, kept between the
// frames it searches.
#include "korvala/keying/BackgroundKeyer.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace korvala::keying {

std::optional<Region> BackgroundKeyer::trackedHeadRegion(const cv::Mat& frame, std::int32_t track) {
    return finishHeadTracking(startHeadTracking(track), frame);
}

BackgroundKeyer::HeadTracking BackgroundKeyer::startHeadTracking(std::int32_t track) {
    std::lock_guard lock(headMutex_);
    // Each track its own: a seam's incoming frames (the clip's opening) are searched and
    // counted apart from the outgoing ones they are keyed beside.
    HeadState& head = heads_[track];
    const long call = ++head.frame;
    // The search runs on the 1st, 7th, 13th ... call whether or not a face was found before:
    // a clip where no face is found backs off as much as one where it is.
    return HeadTracking{head.lastRegion, call % 6 == 1, track};
}

std::optional<Region> BackgroundKeyer::finishHeadTracking(const HeadTracking& tracking,
                                                          const cv::Mat& frame) {
    return finishHeadTracking(tracking, frame.size(),
                              [&frame](FaceDetector& faces) { return faces.faces(frame); });
}

std::optional<Region> BackgroundKeyer::finishHeadTracking(const HeadTracking& tracking,
                                                          const platform::Image& frame) {
    return finishHeadTracking(tracking, cv::Size(frame.width, frame.height),
                              [&frame](FaceDetector& faces) { return faces.facesInBytes(frame); });
}

std::optional<Region> BackgroundKeyer::finishHeadTracking(
    const HeadTracking& tracking, cv::Size size,
    const std::function<std::vector<FaceBox>(FaceDetector&)>& search) {
    if (!tracking.search)
        return tracking.region;
    if (auto found = detectHeadRegion(size, *services_, search)) {
        std::lock_guard lock(headMutex_);
        heads_[tracking.track].lastRegion = found;
        return found;
    }
    return tracking.region;
}

std::optional<Region> BackgroundKeyer::detectHeadRegion(const cv::Mat& frame,
                                                        KeyingServices& services) {
    return detectHeadRegion(frame.size(), services,
                            [&frame](FaceDetector& faces) { return faces.faces(frame); });
}

std::optional<Region> BackgroundKeyer::detectHeadRegion(
    cv::Size size, KeyingServices& services,
    const std::function<std::vector<FaceBox>(FaceDetector&)>& search) {
    if (visionUnavailable() || !services.faces)
        return std::nullopt;
    std::vector<FaceBox> faces;
    try {
        faces = search(*services.faces);
    } catch (const std::exception&) {
        markVisionUnavailable();
        return std::nullopt;
    }
    if (faces.empty())
        return std::nullopt;
    const FaceBox* widest = &faces.front();
    for (const auto& face : faces) {
        if (face.width > widest->width)
            widest = &face;
    }
    const double x = widest->x * size.width;
    const double y = widest->y * size.height;
    const double w = widest->width * size.width;
    const double h = widest->height * size.height;
    // A quarter of the face width either side, a tenth of its height below the chin and seven
    // tenths above the face box, room for the hair (rows grow downward here).
    return Region{x - 0.25 * w, y - 0.7 * h, 1.5 * w, 1.8 * h};
}

}  // namespace korvala::keying
