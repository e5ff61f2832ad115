// The keyer's head region: where the face search finds the signer's head, kept between the
// frames it searches.
#include "korvala/keying/BackgroundKeyer.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace korvala::keying {

namespace {

// Frames that share one face search.
constexpr std::int64_t kSearchEvery = 6;

}  // namespace

std::optional<Region> BackgroundKeyer::trackedHeadRegion(const cv::Mat& frame, std::int32_t track,
                                                         std::int64_t place) {
    return finishHeadTracking(startHeadTracking(track, place), frame);
}

BackgroundKeyer::HeadTracking BackgroundKeyer::startHeadTracking(std::int32_t track,
                                                                 std::int64_t place) {
    std::lock_guard lock(headMutex_);
    // Each track its own: a seam's incoming frames (the clip's opening) are searched and
    // counted apart from the outgoing ones they are keyed beside.
    HeadState& head = heads_[track];
    if (place >= 0) {
        // By the frame's place rather than by the call: a loop's passes, whose length is no
        // multiple of six, would otherwise search other frames on each pass.
        const std::int64_t group = place / kSearchEvery;
        if (const auto known = head.groups.find(group); known != head.groups.end())
            return HeadTracking{known->second, false, track, group};
        return HeadTracking{head.lastRegion, true, track, group};
    }
    const long call = ++head.frame;
    // The search runs on the 1st, 7th, 13th ... call whether or not a face was found before:
    // a clip where no face is found backs off as much as one where it is.
    return HeadTracking{head.lastRegion, call % kSearchEvery == 1, track};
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
    const std::optional<Region> found = detectHeadRegion(size, *services_, search);
    std::lock_guard lock(headMutex_);
    HeadState& head = heads_[tracking.track];
    if (found)
        head.lastRegion = found;
    const std::optional<Region> region = found ? found : tracking.region;
    if (tracking.group >= 0) {
        // The first search of a group stands for it, should two render threads search at once.
        return head.groups.try_emplace(tracking.group, region).first->second;
    }
    return region;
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
