/*
 * Draws a synthetic studio scene, a signer before an uneven green backdrop, and builds clips and
 * keying objects from it, so tests need no recorded footage. studioShot paints one picture in
 * linear colour together with the mask and face box that a key can be measured against.
 * writeStudioClip draws such a shot for each frame, moving only the hand. keyerForClip goes the
 * other way: it reads a clip's first frame, keys it as the poster and hands the resulting plate to
 * a keyer.
 */
#include "KeyingFixtures.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ClipWriter.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/platform/Files.hpp"

namespace korvala::keying::testing {

StudioShot studioShot(int width, int height, int shift) {
    StudioShot shot;
    shot.picture.create(height, width, CV_32FC4);
    for (int r = 0; r < height; ++r) {
        // The backdrop brightens from 0.9 at the top to just under 1.1 at the bottom. In a picture
        // 48 high, row 24 has shade 1.0 and so the plain green of 0.30.
        const float shade = 0.9f + 0.2f * static_cast<float>(r) / static_cast<float>(height);
        for (int c = 0; c < width; ++c) {
            shot.picture.at<cv::Vec4f>(r, c) =
                cv::Vec4f(0.12f * shade, 0.30f * shade, 0.16f * shade, 1.0f);
        }
    }
    shot.signer = cv::Mat::zeros(height, width, CV_8UC1);
    const cv::Point headCentre(width / 2, static_cast<int>(height * 0.30));
    const cv::Size headAxes(static_cast<int>(width * 0.08), static_cast<int>(height * 0.13));
    cv::Mat torso = cv::Mat::zeros(height, width, CV_8UC1);
    cv::rectangle(torso, cv::Point(static_cast<int>(width * 0.32), static_cast<int>(height * 0.52)),
                  cv::Point(static_cast<int>(width * 0.68), height - 1), cv::Scalar(255),
                  cv::FILLED);
    // The neck starts inside the head, which ends at 0.43 of the height, and ends inside the
    // torso, which starts at 0.52, so no backdrop shows between them.
    cv::rectangle(torso, cv::Point(width / 2 - width / 30, static_cast<int>(height * 0.40)),
                  cv::Point(width / 2 + width / 30, static_cast<int>(height * 0.53)),
                  cv::Scalar(255), cv::FILLED);
    // A raised hand that moves from frame to frame.
    cv::Mat hand = cv::Mat::zeros(height, width, CV_8UC1);
    cv::circle(hand,
               cv::Point(static_cast<int>(width * 0.27) + shift, static_cast<int>(height * 0.45)),
               width / 28, cv::Scalar(255), cv::FILLED);
    cv::Mat head = cv::Mat::zeros(height, width, CV_8UC1);
    cv::ellipse(head, headCentre, headAxes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    const cv::Vec4f skin(0.55f, 0.33f, 0.24f, 1.0f);
    const cv::Vec4f shirt(0.03f, 0.03f, 0.05f, 1.0f);
    shot.picture.setTo(cv::Scalar(shirt[0], shirt[1], shirt[2], 1.0), torso);
    // Head and hand are painted after the torso, so skin wins where they overlap it.
    shot.picture.setTo(cv::Scalar(skin[0], skin[1], skin[2], 1.0), head);
    shot.picture.setTo(cv::Scalar(skin[0], skin[1], skin[2], 1.0), hand);
    shot.signer = torso | head | hand;
    shot.face = cv::Rect(headCentre.x - headAxes.width, headCentre.y - headAxes.height,
                         2 * headAxes.width, 2 * headAxes.height);
    return shot;
}

platform::Image toImage(const cv::Mat& linear) {
    return imageFromLinear(linear, false);
}

void writeStudioClip(const std::filesystem::path& file, int width, int height, int fps,
                     double seconds, int rotation) {
    const int frames = static_cast<int>(std::lround(seconds * fps));
    korvala::testing::writeClip(file, {width, height, fps, rotation, 10}, frames,
                                [&](int n, korvala::testing::ClipFrame& frame) {
                                    // The shift is a whole-number division that starts over every
                                    // ten frames: at width 64 it runs 0, 0, 1, 1, 2, 3, 3, 4, 5, 5
                                    // and jumps back to 0.
                                    const cv::Mat upright =
                                        studioShot(width, height, (n % 10) * width / 100).picture;
                                    cv::Mat coded = upright;
                                    // The coded frames are turned a quarter counter-clockwise; the
                                    // display rotation turns them back.
                                    if (rotation == 90)
                                        cv::rotate(upright, coded, cv::ROTATE_90_COUNTERCLOCKWISE);
                                    frame.draw(imageFromLinear(coded, false));
                                });
}

std::shared_ptr<KeyingServices> plainServices(std::shared_ptr<FaceDetector> faces) {
    // The segmenter is the unavailable one, so keys made with these services have no person matte
    // to lean on; a detector is present only if the caller hands one in.
    return std::make_shared<KeyingServices>(
        KeyingServices{std::move(faces), std::make_shared<UnavailableSegmenter>()});
}

std::shared_ptr<BackgroundKeyer> keyerForClip(const std::filesystem::path& clip,
                                              KeyParameters& parameters,
                                              const std::shared_ptr<KeyingServices>& services) {
    const auto poster = VideoDecoder(clip).next();
    // A clip without a readable frame, or a poster that gives no plate, ends in null, so callers
    // have to check the result before using it.
    if (!poster)
        return nullptr;
    const auto plate = BackgroundKeyer::keyPoster(poster->image, *services);
    if (!plate)
        return nullptr;
    return std::make_shared<BackgroundKeyer>(parameters, plate->second, nullptr, services);
}

}  // namespace korvala::keying::testing
