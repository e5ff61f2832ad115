// The loop's seam keyed through the program's own path: every seam frame is a dissolve of the
// two source frames' keyed figures, each where its own frame has it and in its own colours.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ClipWriter.hpp"
#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/media/PngImage.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
using namespace std::chrono_literals;

namespace {

// The hand sweeps across the frame in one pass of the clip, so the clip's end and its opening
// hold it far apart: a seam keyed as one mix shows it where neither frame has it whole.
int handShift(int frame, int frames, int width) {
    return frame * width * 2 / (5 * frames);
}

struct SeamCase {
    int fps;
    double seconds;
    int width, height;
};

/// What one seam frame shows that its two source frames do not account for.
struct SeamFaults {
    long strayPixels = 0;     // signer outside both silhouettes, past the soft edge
    long wrongColours = 0;    // inside one figure's core, not that figure's colour or weight
    long checkedColours = 0;  // pixels the colour check looked at
};

SeamFaults faultsOf(const cv::Mat& keyed, const StudioShot& from, const StudioShot& to,
                    double weight) {
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9));
    cv::Mat near, fromCore, toCore, fromNear, toNear;
    cv::dilate(from.signer | to.signer, near, disc);
    cv::erode(from.signer, fromCore, disc, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::erode(to.signer, toCore, disc, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::dilate(from.signer, fromNear, disc);
    cv::dilate(to.signer, toNear, disc);
    SeamFaults faults;
    for (int r = 0; r < keyed.rows; ++r) {
        for (int c = 0; c < keyed.cols; ++c) {
            const cv::Vec4f px = keyed.at<cv::Vec4f>(r, c);
            if (near.at<std::uint8_t>(r, c) == 0) {
                faults.strayPixels += px[3] > 0.1f;
                continue;
            }
            // One figure alone here: the pixel is that figure's colour at that figure's weight.
            const StudioShot* own = nullptr;
            double share = 0;
            if (fromCore.at<std::uint8_t>(r, c) && !toNear.at<std::uint8_t>(r, c)) {
                own = &from;
                share = 1 - weight;
            } else if (toCore.at<std::uint8_t>(r, c) && !fromNear.at<std::uint8_t>(r, c)) {
                own = &to;
                share = weight;
            }
            if (own == nullptr)
                continue;
            ++faults.checkedColours;
            bool wrong = std::abs(px[3] - share) > 0.1;
            if (share > 0.2) {
                const cv::Vec4f colour = own->picture.at<cv::Vec4f>(r, c);
                for (int k = 0; k < 3; ++k)
                    wrong = wrong || std::abs(px[k] / px[3] - colour[k]) > 0.05f;
            }
            faults.wrongColours += wrong;
        }
    }
    return faults;
}

/// An 8-bit frame with straight alpha as the premultiplied linear frame it encodes.
cv::Mat premultipliedLinear(const korvala::platform::Image& image) {
    const float* const linear = linearFromBytes();
    cv::Mat out(image.height, image.width, CV_32FC4);
    for (int r = 0; r < image.height; ++r) {
        const std::uint8_t* in = image.row(r);
        for (int c = 0; c < image.width; ++c, in += 4) {
            const float a = in[3] / 255.0f;
            out.at<cv::Vec4f>(r, c) =
                cv::Vec4f(a * linear[in[0]], a * linear[in[1]], a * linear[in[2]], a);
        }
    }
    return out;
}

/// The keyed frame over mid grey, for a person to look at.
void saveForALook(const cv::Mat& keyed, const std::string& name) {
    cv::Mat shown(keyed.size(), CV_32FC4);
    for (int r = 0; r < keyed.rows; ++r) {
        for (int c = 0; c < keyed.cols; ++c) {
            const cv::Vec4f px = keyed.at<cv::Vec4f>(r, c);
            const float grey = 0.2f * (1 - px[3]);
            shown.at<cv::Vec4f>(r, c) = cv::Vec4f(px[0] + grey, px[1] + grey, px[2] + grey, 1);
        }
    }
    const auto folder = std::filesystem::path(KORVALA_TEST_ARTEFACTS_DIR) / "keying";
    std::filesystem::create_directories(folder);
    korvala::media::writePng(folder / name, imageFromLinear(shown, false));
}

}  // namespace

// At 12 frames per second (the sample clips) and at 30: the seam starts on a frame with weight
// 0, ends on one with weight 1, and each of its frames shows the two figures as their own frames
// have them, the outgoing one at 1 − weight and the incoming one at the weight.
TEST(CrossfadeLoopSeam, EachSeamFrameDissolvesTheTwoFramesKeyedFigures) {
    for (const SeamCase s : {SeamCase{12, 2.0, 320, 240}, SeamCase{30, 1.4, 320, 180}}) {
        SCOPED_TRACE(std::to_string(s.fps) + " fps");
        korvala::testing::TempDir dir;
        const auto clip = dir / "sweep.mp4";
        const int frames = static_cast<int>(std::lround(s.seconds * s.fps));
        auto shot = [&](int n) {
            return studioShot(s.width, s.height, handShift(n, frames, s.width));
        };
        korvala::testing::writeClip(clip, {s.width, s.height, s.fps, 0, 10}, frames,
                                    [&](int n, korvala::testing::ClipFrame& frame) {
                                        frame.draw(toImage(shot(n).picture));
                                    });
        KeyParameters parameters{KeySettings{}};
        // Keyed as floats (`render`), and as the player and the store take them, 8-bit frames
        // with straight alpha (`renderImages`), each through a loop of its own.
        for (const bool bytes : {false, true}) {
            SCOPED_TRACE(bytes ? "8-bit frames" : "float frames");
            const auto keyer = keyerForClip(clip, parameters, plainServices());
            ASSERT_TRUE(keyer);
            const auto loop = CrossfadeLoop::make(
                clip, keyer, std::make_shared<FrameUpscaler>(Upscale::steady, 200ms), nullptr);
            ASSERT_TRUE(loop);
            const KeyingInstruction& seam = loop->videoComposition->instructions.back();
            ASSERT_TRUE(seam.incoming);
            const double opening = loop->asset->tracks.back().at;  // where the clip's start is
            std::vector<double> weights;
            auto check = [&](double time, const cv::Mat& keyed) {
                if (time < seam.timeRange.start - 1e-9)
                    return true;
                const double weight = KeyingCompositor::seamWeight(seam, time);
                weights.push_back(weight);
                const int outgoing = static_cast<int>(std::floor(time * s.fps + 1e-6));
                const int incoming = static_cast<int>(std::floor((time - opening) * s.fps + 1e-6));
                const SeamFaults faults = faultsOf(keyed, shot(outgoing), shot(incoming), weight);
                EXPECT_LE(faults.strayPixels, 20) << "at " << time;
                EXPECT_GT(faults.checkedColours, 0) << "at " << time;
                EXPECT_LE(faults.wrongColours, faults.checkedColours / 50) << "at " << time;
                if (weights.size() == 2 && !bytes)
                    saveForALook(keyed, "seam-" + std::to_string(s.fps) + "fps.png");
                return true;
            };
            CompositionReader reader(loop->asset, loop->videoComposition);
            if (bytes) {
                reader.renderImages(loop->loopRange,
                                    [&](double time, korvala::platform::Image frame) {
                                        return check(time, premultipliedLinear(frame));
                                    });
            } else {
                reader.render(loop->loopRange, check);
            }
            ASSERT_GE(weights.size(), 2u);
            EXPECT_EQ(weights.front(), 0.0);
            EXPECT_EQ(weights.back(), 1.0);
        }
    }
}

// The shipped sample clips (12 frames per second, 2 s), keyed through the loop: inside the
// seam, where only one of the two source frames has the signer (each keyed on its own), the
// signer shows at that frame's weight in that frame's keyed colours, and no signer shows where
// neither has one. A mix keyed afterwards showed a second pale figure in a wrong colour.
TEST(CrossfadeLoopSeam, TheSampleClipsSeamsShowNoDoubleFigure) {
    const auto folder = std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "clips";
    if (!std::filesystem::exists(folder / "sign-101.mp4"))
        GTEST_SKIP() << "the sample clips are made by the sample media build";
    for (const char* name : {"sign-101.mp4", "sign-102.mp4", "sign-103.mp4"}) {
        SCOPED_TRACE(name);
        const auto clip = folder / name;
        if (!std::filesystem::exists(clip))
            continue;
        KeyParameters parameters{KeySettings{}};
        const auto services = plainServices();
        // Every source frame keyed on its own.
        std::vector<cv::Mat> alone;
        const auto [composition, keyed] =
            filteredComposition(clip, keyerForClip(clip, parameters, services));
        CompositionReader(composition, keyed)
            .render({0, composition->duration}, [&](double, const cv::Mat& frame) {
                alone.push_back(frame.clone());
                return true;
            });
        const auto loop =
            CrossfadeLoop::make(clip, keyerForClip(clip, parameters, services),
                                std::make_shared<FrameUpscaler>(Upscale::steady, 200ms), nullptr);
        ASSERT_TRUE(loop);
        const int fps = loop->videoComposition->framesPerSecond;
        const KeyingInstruction& seam = loop->videoComposition->instructions.back();
        const double opening = loop->asset->tracks.back().at;
        int seamFrames = 0;
        CompositionReader(loop->asset, loop->videoComposition)
            .render(loop->loopRange, [&](double time, const cv::Mat& frame) {
                if (time < seam.timeRange.start - 1e-9)
                    return true;
                if (++seamFrames == 2)
                    saveForALook(frame, "seam-" + clip.stem().string() + ".png");
                const double weight = KeyingCompositor::seamWeight(seam, time);
                const auto a = static_cast<std::size_t>(std::floor(time * fps + 1e-6));
                const auto b = static_cast<std::size_t>(std::floor((time - opening) * fps + 1e-6));
                EXPECT_LT(a, alone.size());
                if (a >= alone.size())
                    return false;
                const cv::Mat& from = alone[a];
                const cv::Mat& to = alone[b];
                long stray = 0, wrong = 0, checked = 0;
                for (int r = 0; r < frame.rows; ++r) {
                    for (int c = 0; c < frame.cols; ++c) {
                        const cv::Vec4f px = frame.at<cv::Vec4f>(r, c);
                        const cv::Vec4f f = from.at<cv::Vec4f>(r, c), t = to.at<cv::Vec4f>(r, c);
                        if (f[3] < 0.02f && t[3] < 0.02f) {
                            stray += px[3] > 0.3f;
                            continue;
                        }
                        // One figure alone, opaque in its own frame.
                        const bool fromOnly = f[3] > 0.98f && t[3] < 0.02f;
                        const bool toOnly = t[3] > 0.98f && f[3] < 0.02f;
                        if (!fromOnly && !toOnly)
                            continue;
                        const cv::Vec4f& own = fromOnly ? f : t;
                        const double share = fromOnly ? 1 - weight : weight;
                        ++checked;
                        bool bad = std::abs(px[3] - share) > 0.1;
                        for (int k = 0; k < 3 && share > 0.2; ++k)
                            bad = bad || std::abs(px[k] / px[3] - own[k] / own[3]) > 0.05f;
                        wrong += bad;
                    }
                }
                EXPECT_LE(stray, 150) << "at " << time;
                EXPECT_LE(wrong, checked / 50 + 20) << "at " << time << " of " << checked;
                return true;
            });
        EXPECT_EQ(seamFrames, 3);
    }
}
