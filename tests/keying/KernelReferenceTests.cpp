// The fast forms of the per-pixel steps against their plain definitions.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/PlateCapture.hpp"

using namespace korvala::keying;

TEST(GammaEncode, FollowsThePowerOfOneOver22) {
    const float values[] = {0.0f, 1e-8f,  1e-4f, 0.0031308f, 0.01f, 0.18f,
                            0.5f, 0.999f, 1.0f,  1.5f,       12.0f};
    for (float v : values) {
        const float exact = std::pow(v, 1.0f / 2.2f);
        EXPECT_NEAR(gammaEncode(v), exact, std::max(1e-6f, exact * 1e-5f)) << v;
    }
    for (float v : {-0.0f, -1e-6f, -0.5f, -3.0f})
        EXPECT_EQ(gammaEncode(v), 0.0f) << v;
}

TEST(PlateMatte, TheKeyersMatteIsTheKernelWithItsEdgeBandsCleared) {
    cv::RNG rng(11);
    struct Case {
        int width, height;
        KeyCalibration calibration;
        double thresholdScale, softnessScale;
    };
    const Case cases[] = {
        {40, 30, {KeyCalibration::Source::subject, 1.0f, 0.05f, 0.1f, 0, 0}, 1.25, 1.0},
        {33, 20, {KeyCalibration::Source::person, 0.25f, 0.02f, 0.3f, 0, 0}, 1.0, 0.5},
        {13, 9, {KeyCalibration::Source::bootstrap, 2.0f, 0.2f, 0.02f, 0, 0}, 1.5, 2.0},
    };
    for (const auto& c : cases) {
        cv::Mat frame(c.height, c.width, CV_32FC4), wall(c.height, c.width, CV_32FC4);
        rng.fill(frame, cv::RNG::UNIFORM, 0.0, 1.0);
        rng.fill(wall, cv::RNG::UNIFORM, 0.0, 1.0);
        BackgroundKeyer::Plate plate{std::make_shared<const cv::Mat>(wall), c.calibration};
        KeySettings settings;
        settings.thresholdScale = c.thresholdScale;
        settings.softnessScale = c.softnessScale;
        const auto matte = BackgroundKeyer::plateMatte(frame, plate, settings);
        ASSERT_TRUE(matte);
        const float t = c.calibration.threshold * static_cast<float>(c.thresholdScale);
        const float s = c.calibration.softness * static_cast<float>(c.softnessScale);
        cv::Mat expected(c.height, c.width, CV_32FC1);
        for (int r = 0; r < c.height; ++r) {
            for (int col = 0; col < c.width; ++col) {
                const bool band = col < 6 || col >= c.width - 6 || r < 6;
                const float d =
                    chromaDifference(frame.at<cv::Vec4f>(r, col), wall.at<cv::Vec4f>(r, col))
                        .distance(c.calibration.lumaWeight);
                expected.at<float>(r, col) = band ? 0.0f : smoothstep(t, t + s, d);
            }
        }
        EXPECT_LT(cv::norm(*matte, expected, cv::NORM_INF), 1e-4) << c.width << "x" << c.height;
    }
}

TEST(PlateMatte, TheKeyerKeysEveryFrameSizeAgainstTheSamePlate) {
    cv::RNG rng(5);
    cv::Mat wall(30, 40, CV_32FC4);
    rng.fill(wall, cv::RNG::UNIFORM, 0.0, 1.0);
    const BackgroundKeyer::Plate plate{std::make_shared<const cv::Mat>(wall),
                                       {KeyCalibration::Source::subject, 1.0f, 0.05f, 0.1f, 0, 0}};
    KeySettings settings;
    settings.method = KeySettings::Method::plateUnfilled;
    settings.display = KeySettings::Display::matte;
    settings.matteSmoothing = 0;
    KeyParameters parameters(settings);
    KeyRefinements::replaceSwitches({true, false, false, false});
    BackgroundKeyer keyer(parameters, plate, {}, std::make_shared<KeyingServices>());
    // Frames at the plate's size, at twice it (an upscaled frame), and at the plate's size again.
    for (const cv::Size size : {cv::Size(40, 30), cv::Size(80, 60), cv::Size(40, 30)}) {
        cv::Mat frame(size, CV_32FC4);
        rng.fill(frame, cv::RNG::UNIFORM, 0.0, 1.0);
        const cv::Mat keyed = keyer.key(frame);
        const auto expected = BackgroundKeyer::plateMatte(frame, plate, settings);
        ASSERT_TRUE(expected);
        ASSERT_EQ(keyed.size(), size);
        cv::Mat red;
        cv::extractChannel(keyed, red, 0);
        EXPECT_LT(cv::norm(red, *expected, cv::NORM_INF), 1e-6) << size;
    }
    KeyRefinements::replaceSwitches({});
}

namespace {

// Widths leaving 0..3 pixels past the groups the fused pass takes together, one too narrow for
// any inside the edge bands, a soft ramp and a hard cut, a threshold that leaves many groups
// plainly wall and plainly signer, one below 0 whose ramp ends at 0, and a frame holding a copy
// of the wall (every difference zero).
struct MatteCase {
    cv::Size size;
    float threshold, softness;
    bool frameIsWall;
};
const MatteCase kMatteCases[] = {
    {{43, 17}, 0.05f, 0.1f, false}, {{41, 12}, 0.02f, 0.3f, false}, {{14, 9}, 0.05f, 0.0f, false},
    {{46, 20}, 0.1f, 0.0f, false},  {{32, 16}, 0.0f, 0.2f, false},  {{42, 10}, 0.05f, 0.1f, true},
    {{11, 8}, 0.05f, 0.1f, false},  {{44, 13}, 0.6f, 0.2f, false},  {{45, 11}, -0.1f, 0.1f, false},
};

/// A keyer showing the unfilled plate matte against `wall`, calibrated as the case says, with
/// the refinement switches given while it lives.
struct MatteKeying {
    BackgroundKeyer::Plate plate;
    KeySettings settings;
    KeyParameters parameters;
    BackgroundKeyer keyer;

    MatteKeying(const cv::Mat& wall, const MatteCase& c, const KeyRefinements::Switches& switches)
        : plate{std::make_shared<const cv::Mat>(wall),
                {KeyCalibration::Source::subject, 1.0f, c.threshold, c.softness, 0, 0}},
          settings(unfilledMatte()),
          parameters(settings),
          keyer(parameters, plate, {}, std::make_shared<KeyingServices>()) {
        KeyRefinements::replaceSwitches(switches);
    }
    ~MatteKeying() { KeyRefinements::replaceSwitches({}); }

    static KeySettings unfilledMatte() {
        KeySettings settings;
        settings.method = KeySettings::Method::plateUnfilled;
        settings.display = KeySettings::Display::matte;
        settings.matteSmoothing = 0;
        return settings;
    }
};

}  // namespace

TEST(PlateMatte, TheKeyersFusedMatteEqualsThePlainOneExactly) {
    cv::RNG rng(17);
    for (const auto& c : kMatteCases) {
        cv::Mat wall(c.size, CV_32FC4), frame(c.size, CV_32FC4);
        rng.fill(wall, cv::RNG::UNIFORM, 0.0, 1.0);
        rng.fill(frame, cv::RNG::UNIFORM, 0.0, 1.0);
        if (c.frameIsWall)
            wall.copyTo(frame);
        MatteKeying keying(wall, c, {true, false, false, false});
        const cv::Mat keyed = keying.keyer.key(frame);
        const auto expected = BackgroundKeyer::plateMatte(frame, keying.plate, keying.settings);
        ASSERT_TRUE(expected);
        cv::Mat red;
        cv::extractChannel(keyed, red, 0);
        EXPECT_EQ(cv::norm(red, *expected, cv::NORM_INF), 0.0) << c.size;
    }
}

TEST(PlateMatte, KeyingFromTheDecodedBytesGivesTheMatteOfTheLinearFrameExactly) {
    // The matte refined with the guide's luma, keyed from the linear frame alone and from the
    // frame with the bytes it was made of, which the keyer then reads instead.
    cv::RNG rng(29);
    for (const auto& c : kMatteCases) {
        auto bytes = korvala::platform::Image::make(c.size.width, c.size.height);
        for (int y = 0; y < bytes.height; ++y) {
            for (int x = 0; x < 4 * bytes.width; ++x)
                bytes.row(y)[x] = x % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng.uniform(0, 256));
        }
        const cv::Mat frame = linearFromImage(bytes);
        cv::Mat wall(c.size, CV_32FC4);
        rng.fill(wall, cv::RNG::UNIFORM, 0.0, 1.0);
        if (c.frameIsWall)
            frame.copyTo(wall);
        MatteKeying keying(wall, c, {false, false, true, false});
        const cv::Mat expected = keying.keyer.key(frame, frame, frame).clone();
        const cv::Mat keyed = keying.keyer.key(frame, frame, frame, {}, &bytes);
        EXPECT_EQ(cv::norm(keyed, expected, cv::NORM_INF), 0.0) << c.size;
    }
}

TEST(PlateMatte, AFrameKeyedFromItsBytesIsTheLinearFramesKeyingToTheByte) {
    // The learner's setting (the plate method, guided filter, decontamination, a clear
    // backdrop) keyed from the decoded bytes, whose matte and guide are measured on the bytes
    // (in eight lanes where the processor has them, the guide only about the signer), and from
    // the linear frame: the same 8-bit picture. The wall is the frame but for a patch of
    // signer and a band of soft edge, so that the matte holds wall, signer and ramp.
    cv::RNG rng(31);
    for (const auto& c : kMatteCases) {
        const int w = c.size.width * 3, h = c.size.height * 3;
        auto bytes = korvala::platform::Image::make(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < 4 * w; ++x)
                bytes.row(y)[x] = x % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng.uniform(0, 256));
        }
        const cv::Mat frame = linearFromImage(bytes);
        cv::Mat wall = frame.clone();
        const cv::Rect signer(w / 3, h / 4, w / 3, h - h / 4);
        if (!c.frameIsWall) {
            rng.fill(wall(signer), cv::RNG::UNIFORM, 0.0, 1.0);
            cv::Mat edge = wall(cv::Rect(signer.x - 4, signer.y, 4, signer.height));
            edge += cv::Scalar::all(c.threshold + c.softness / 2);
        }
        const KeyRefinements::Switches switches{true, false, true, false};
        MatteKeying fromBytes(wall, c, switches), fromLinear(wall, c, switches);
        for (auto* keying : {&fromBytes, &fromLinear}) {
            KeySettings settings;
            settings.matteSmoothing = 2;
            keying->parameters.replace(settings);
        }
        korvala::platform::Image viaBytes, viaLinear;
        EXPECT_TRUE(fromBytes.keyer
                        .keyFromBytes(
                            bytes, [&] { return frame; }, viaBytes)
                        .empty());
        EXPECT_TRUE(fromLinear.keyer.key(frame, frame, frame, {}, nullptr, &viaLinear, 1).empty());
        ASSERT_FALSE(viaBytes.empty());
        ASSERT_FALSE(viaLinear.empty());
        int differing = 0;
        for (int y = 0; y < h; ++y)
            differing += std::memcmp(viaBytes.row(y), viaLinear.row(y), 4 * w) != 0;
        EXPECT_EQ(differing, 0) << c.size;
    }
}

TEST(FillSmallHoles, EqualsItsDefinitionEverywhereInTheRegion) {
    // The rise of every pixel to the least of the highest values found within the radius to its
    // left, right, top and bottom (0 beyond the matte), on grey mattes with regions inside,
    // across the edges and past them.
    auto definition = [](const cv::Mat& m, int radius, const Region& region) {
        cv::Mat out = m.clone();
        auto at = [&](int c, int r) {
            return c < 0 || r < 0 || c >= m.cols || r >= m.rows ? 0.0f : m.at<float>(r, c);
        };
        for (int r = 0; r < m.rows; ++r) {
            for (int c = 0; c < m.cols; ++c) {
                const double x = c + 0.5, y = r + 0.5;
                if (x < region.x || y < region.y || x > region.x + region.width ||
                    y > region.y + region.height) {
                    continue;
                }
                float left = 0, right = 0, up = 0, down = 0;
                for (int i = 1; i <= radius; ++i) {
                    left = std::max(left, at(c - i, r));
                    right = std::max(right, at(c + i, r));
                    up = std::max(up, at(c, r - i));
                    down = std::max(down, at(c, r + i));
                }
                out.at<float>(r, c) =
                    std::max(at(c, r), std::min(std::min(left, right), std::min(up, down)));
            }
        }
        return out;
    };
    struct Case {
        int radius;
        Region region;
    };
    const Case cases[] = {{4, {3, 2, 20, 14}},
                          {2, {0, 0, 31, 19}},
                          {5, {-6, -3, 50, 40}},
                          {11, {8.5, 4.5, 9, 7}},
                          {3, {25, 12, 20, 20}}};
    cv::RNG rng(23);
    for (const auto& c : cases) {
        // Mostly wall and signer, some grey between: the values a plate matte holds.
        cv::Mat m(19, 31, CV_32FC1);
        rng.fill(m, cv::RNG::UNIFORM, -0.6, 1.6);
        m = cv::max(cv::min(m, 1.0), 0.0);
        const cv::Mat got = fillSmallHolesKernel(m, static_cast<float>(c.radius), c.region);
        EXPECT_EQ(cv::norm(got, definition(m, c.radius, c.region), cv::NORM_INF), 0.0)
            << "radius " << c.radius << " region x " << c.region.x;
    }
}

TEST(EightBitConversion, UnmultipliesClampsAndGivesNaNAsZero) {
    struct Case {
        cv::Vec4f linear;
        bool premultiplied;
        std::array<int, 4> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.5f, 1.0f, 0.0f, 1.0f}, false, {188, 255, 0, 255}},
        {{0.5f, 1.0f, 0.0f, 1.0f}, true, {188, 255, 0, 255}},    // opaque: nothing to undo
        {{0.25f, 0.5f, 0.0f, 0.5f}, true, {188, 255, 0, 128}},   // half covered, undone
        {{0.3f, 0.3f, 0.3f, 0.0f}, true, {0, 0, 0, 0}},          // nothing covered
        {{1.7f, -0.2f, 0.5f, 1.0f}, false, {255, 0, 188, 255}},  // clamped to 0..1
        {{nan, 0.5f, nan, 1.0f}, false, {0, 188, 0, 255}},
        {{nan, nan, 0.25f, 0.5f}, true, {0, 0, 188, 128}},
        {{0.1f, 0.05f, 0.02f, 0.2f}, true, {188, 137, 89, 51}},   // a fifth covered, undone
        {{0.5f, 0.5f, 0.5f, 1.5f}, false, {188, 188, 188, 255}},  // alpha clamped to 1
        {{0.5f, 0.5f, 0.5f, -0.5f}, true, {0, 0, 0, 0}},          // and to 0
        {{0.5f, 0.5f, 0.5f, nan}, true, {0, 0, 0, 0}},
    };
    // Each case alone, and in a row of 11 pixels at every place: rows are converted several
    // pixels at a time with a tail one by one, and every place must give the same bytes.
    for (const auto& c : cases) {
        for (int at = -1; at < 11; ++at) {
            const int width = at < 0 ? 1 : 11;
            const int place = std::max(at, 0);
            cv::Mat picture(1, width, CV_32FC4, cv::Scalar(0.8, 0.1, 0.4, 0.75));
            picture.at<cv::Vec4f>(0, place) = c.linear;
            const auto image = imageFromLinear(picture, c.premultiplied);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(image.row(0)[4 * place + k], c.expected[static_cast<std::size_t>(k)])
                    << c.linear << (c.premultiplied ? " premultiplied" : "") << ", channel " << k
                    << ", pixel " << place << " of " << width;
            }
        }
    }
}
