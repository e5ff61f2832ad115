/*
 * Works out from one frame what the wall behind a signer looks like and how far a pixel must
 * differ from it to count as signer, then makes mattes from that. capturePlate runs the steps in
 * order: a subject mask, a grown and a shrunk copy of it, a coarse grid of wall colours averaged
 * outside the grown mask, and thresholds measured on wall and signer samples. The matte functions
 * take the plate and those thresholds and score pixels by the same distance calibrate measured, so
 * a change to one formula must be made in the other.
 */
#include "korvala/keying/PlateCapture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace korvala::keying {
namespace {

constexpr int kGridColumns = 64;
// Pixels this close to the frame's border are left out of the plate and the calibration. The loops
// in plateGrid and the bands in bootstrapMask write the same margin as 8 and 9, so they must
// change with it.
constexpr int kEdge = 8;

cv::Mat disc(int radius) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
}

struct Encoded {
    float y, cb, cr;
};

// Takes linear colour and gives luma and two unscaled colour differences of the gamma encoded
// values. A grey pixel has cb and cr of 0, so a change in brightness alone shows up only in y.
inline Encoded encode(const cv::Vec4f& c) noexcept {
    const float r = gammaEncode(c[0]);
    const float g = gammaEncode(c[1]);
    const float b = gammaEncode(c[2]);
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return {y, b - y, r - y};
}

// Read again on each call; only the exact value 1 forces the estimate.
bool bootstrapForced() {
    const char* value = std::getenv("KORVALA_KEYING_BOOTSTRAP");
    return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::pair<cv::Mat, KeyCalibration::Source>> bootstrapped(const cv::Mat& frame) {
    auto mask = bootstrapMask(frame);
    if (!mask)
        return std::nullopt;
    return std::make_pair(std::move(*mask), KeyCalibration::Source::bootstrap);
}

// Takes the median of each channel on its own, so the result may be a colour that no pixel has. An
// even count gives the upper of the two middle values: of four, the third smallest. The list must
// not be empty.
cv::Vec4f medianOf(std::vector<cv::Vec4f>& values) {
    cv::Vec4f out(0, 0, 0, 1);
    std::vector<float> channel(values.size());
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < values.size(); ++i)
            channel[i] = values[i][k];
        const auto middle = channel.begin() + static_cast<long>(channel.size() / 2);
        std::nth_element(channel.begin(), middle, channel.end());
        out[k] = *middle;
    }
    return out;
}

}  // namespace

// The weight scales luma alone: with 0.25, a grey difference of 0.2, as a soft shadow might make,
// counts as 0.05, while a difference in colour keeps its full size.
float ColourDifference::distance(float lumaWeight) const noexcept {
    return std::sqrt(lumaWeight * lumaWeight * y * y + cb * cb + cr * cr);
}

ColourDifference chromaDifference(const cv::Vec4f& a, const cv::Vec4f& b) noexcept {
    const Encoded ea = encode(a);
    const Encoded eb = encode(b);
    return {ea.y - eb.y, ea.cb - eb.cb, ea.cr - eb.cr};
}

// Keeps the cells about square: 1280x720 gives 64 * 720 / 1280 = 36 rows. The width must not be 0.
int plateGridRows(int width, int height) {
    return std::max(1, roundHalfAway(static_cast<double>(kGridColumns) * height / width));
}

// The pixels in one whole cell, rounded down: 20 * 20 = 400 at 1280x720. plateGrid asks for a
// quarter of this. A frame narrower than 64 pixels would give 0, hence the floor of 1.
int plateCellMinimum(int width, int height) {
    return std::max(1, (width / kGridColumns) * (height / plateGridRows(width, height)));
}

// Spaces the samples so that calibrate looks at no more than about 40000 pixels whatever the frame
// size: at 1280x720 the root of 23.04 is 4.8, so every fifth row and column is read.
int calibrationStep(int width, int height) {
    const double step = std::ceil(std::sqrt(static_cast<double>(width) * height / 40000.0));
    return std::max(1, static_cast<int>(step));
}

int bootstrapMargin(int width) {
    return 15 * width / 100;
}

// Scales with the width, 4 pixels at 480 and 11 at 1280, and never falls below 2.
int holeRadius(int width) {
    return std::max(2, roundHalfAway(width * 4.0 / 480.0));
}

// Tries the foreground mask, then the person mask, then the estimate from the frame's sides. The
// source returned with the mask says which one was used, and calibrate passes it on.
std::optional<std::pair<cv::Mat, KeyCalibration::Source>> subjectMask(const cv::Mat& frame,
                                                                      KeyingServices& services) {
    if (bootstrapForced() || visionUnavailable() || !services.segmenter)
        return bootstrapped(frame);
    try {
        if (auto mask = services.segmenter->foregroundMask(frame)) {
            return std::make_pair(fit(*mask, frame.size()), KeyCalibration::Source::subject);
        }
    } catch (const std::exception&) {
        // A foreground request that throws skips the person request as well, whereas one that
        // merely finds nothing goes on to it.
        markVisionUnavailable();
        return bootstrapped(frame);
    }
    try {
        if (auto mask = services.segmenter->personMask(frame, Segmenter::Quality::accurate)) {
            return std::make_pair(fit(*mask, frame.size()), KeyCalibration::Source::person);
        }
    } catch (const std::exception&) {
        // A person request that fails only moves on to the estimate.
    }
    return bootstrapped(frame);
}

// Estimates the subject without a segmenter: it takes the wall's colour from a band at each side
// of every row, blends across between them, and marks the pixels that differ from the blend. This
// relies on the wall, not the signer, filling most of both bands.
std::optional<cv::Mat> bootstrapMask(const cv::Mat& frame) {
    const int w = frame.cols;
    const int h = frame.rows;
    // Keeps the bands from being empty, which medianOf could not take: at width 33 the margin is
    // 4, giving columns 8 to 11 and 21 to 24. Height 17 is the least that leaves plateGrid a row
    // inside the border.
    if (w < 33 || h < 17)
        return std::nullopt;
    const int margin = bootstrapMargin(w);
    const int leftFrom = 8, leftTo = margin + 7;
    const int rightFrom = w - 8 - margin, rightTo = w - 9;

    std::vector<cv::Vec4f> left(static_cast<std::size_t>(h)), right(static_cast<std::size_t>(h));
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        std::vector<cv::Vec4f> band;
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* px = frame.ptr<cv::Vec4f>(r);
            band.assign(px + leftFrom, px + leftTo + 1);
            left[r] = medianOf(band);
            band.assign(px + rightFrom, px + rightTo + 1);
            right[r] = medianOf(band);
        }
    });
    // A median over up to 15 rows, fewer at the top and bottom, so that a few rows where an arm
    // crosses a band do not bend the estimate. It reads the unsmoothed values and writes a new
    // list.
    auto smoothRows = [h](const std::vector<cv::Vec4f>& values) {
        std::vector<cv::Vec4f> out(values.size());
        std::vector<cv::Vec4f> window;
        for (int i = 0; i < h; ++i) {
            window.assign(values.begin() + std::max(0, i - 7),
                          values.begin() + std::min(i + 7, h - 1) + 1);
            out[i] = medianOf(window);
        }
        return out;
    };
    left = smoothRows(left);
    right = smoothRows(right);

    // The blend runs between the middles of the two bands and stays flat outside them. At width
    // 1280 the margin is 192, c0 is 104 and span is 1072, so column 640 mixes left and right half
    // and half.
    const double c0 = (margin + 16) / 2.0;
    const double span = ((w - 8 - margin) + (w - 8)) / 2.0 - c0;
    cv::Mat mask(h, w, CV_32FC1);
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* px = frame.ptr<cv::Vec4f>(r);
            auto* out = mask.ptr<float>(r);
            for (int c = 0; c < w; ++c) {
                const float t = static_cast<float>(std::clamp((c - c0) / span, 0.0, 1.0));
                const cv::Vec4f estimate = left[r] * (1.0f - t) + right[r] * t;
                out[c] = chromaDifference(px[c], estimate).distance(1.0f) > 0.06f ? 1.0f : 0.0f;
            }
        }
    });
    // Closing fills pinholes and narrow gaps inside the signer, where clothing or skin comes close
    // to the wall's colour, without growing the outline much.
    cv::Mat closed;
    cv::morphologyEx(mask, closed, cv::MORPH_CLOSE, disc(3), cv::Point(-1, -1), 1,
                     cv::BORDER_REPLICATE);
    return closed;
}

std::optional<cv::Mat> buildPlate(const cv::Mat& pixels, const cv::Mat& dilated) {
    auto grid = plateGrid(pixels, dilated);
    if (!grid)
        return std::nullopt;
    return fit(*grid, pixels.size());
}

// Averages the uncovered pixels of each cell, spreads colours into cells the signer hides, then
// smooths the grid. Gives nothing when no cell shows enough wall, which includes frames under 17
// pixels in either direction.
std::optional<cv::Mat> plateGrid(const cv::Mat& pixels, const cv::Mat& dilated) {
    const int w = pixels.cols;
    const int h = pixels.rows;
    const int rowsG = plateGridRows(w, h);
    const int cells = kGridColumns * rowsG;
    std::vector<cv::Vec4d> sums(static_cast<std::size_t>(cells), cv::Vec4d(0, 0, 0, 0));
    std::vector<long> counts(static_cast<std::size_t>(cells), 0);
    for (int r = kEdge; r <= h - 9; ++r) {
        const auto* px = pixels.ptr<cv::Vec4f>(r);
        const auto* mask = dilated.ptr<float>(r);
        const int cellRow = r * rowsG / h;
        for (int c = kEdge; c <= w - 9; ++c) {
            if (mask[c] >= 0.05f)
                continue;
            // At 1280x720, the pixel at column 100, row 50 falls in grid column 5 and row 2, so
            // cell 2 * 64 + 5 = 133.
            const int cell = cellRow * kGridColumns + c * kGridColumns / w;
            sums[cell] += cv::Vec4d(px[c][0], px[c][1], px[c][2], 0);
            ++counts[cell];
        }
    }
    const long minimum = plateCellMinimum(w, h);
    std::vector<cv::Vec3f> colour(static_cast<std::size_t>(cells));
    std::vector<bool> filled(static_cast<std::size_t>(cells), false);
    bool any = false;
    for (int i = 0; i < cells; ++i) {
        // A cell needs a quarter of its pixels uncovered, 100 of 400 at 1280x720, so that a few
        // stray pixels beside the signer do not set its colour.
        if (4 * counts[i] >= minimum && counts[i] > 0) {
            const double n = static_cast<double>(counts[i]);
            colour[i] =
                cv::Vec3f(static_cast<float>(sums[i][0] / n), static_cast<float>(sums[i][1] / n),
                          static_cast<float>(sums[i][2] / n));
            filled[i] = true;
            any = true;
        }
    }
    if (!any)
        return std::nullopt;

    auto index = [](int gx, int gy) { return gy * kGridColumns + gx; };
    while (std::find(filled.begin(), filled.end(), false) != filled.end()) {
        // Each pass reads only the cells filled before it began, so colours spread inwards one
        // ring at a time and the result does not depend on the scan order. As at least one cell is
        // filled here, repeated passes reach them all.
        const auto wasFilled = filled;
        const auto wasColour = colour;
        bool progress = false;
        for (int gy = 0; gy < rowsG; ++gy) {
            for (int gx = 0; gx < kGridColumns; ++gx) {
                if (wasFilled[index(gx, gy)])
                    continue;
                cv::Vec3f sum(0, 0, 0);
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = gx + dx, ny = gy + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= kGridColumns ||
                            ny >= rowsG || !wasFilled[index(nx, ny)]) {
                            continue;
                        }
                        sum += wasColour[index(nx, ny)];
                        ++n;
                    }
                }
                if (n > 0) {
                    colour[index(gx, gy)] = sum / static_cast<float>(n);
                    filled[index(gx, gy)] = true;
                    progress = true;
                }
            }
        }
        if (!progress)
            break;
    }

    // A 3 by 3 mean softens the steps between cells. Cells beyond the grid are left out of both
    // sum and count, so the borders do not darken.
    cv::Mat grid(rowsG, kGridColumns, CV_32FC4);
    for (int gy = 0; gy < rowsG; ++gy) {
        for (int gx = 0; gx < kGridColumns; ++gx) {
            cv::Vec3f sum(0, 0, 0);
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = gx + dx, ny = gy + dy;
                    if (nx < 0 || ny < 0 || nx >= kGridColumns || ny >= rowsG)
                        continue;
                    sum += colour[index(nx, ny)];
                    ++n;
                }
            }
            const cv::Vec3f mean = sum / static_cast<float>(n);
            grid.at<cv::Vec4f>(gy, gx) = cv::Vec4f(mean[0], mean[1], mean[2], 1.0f);
        }
    }
    return grid;
}

// Sorts sampled pixels into wall and signer, then tries several luma weights and keeps the one
// that puts the fewest signer samples at risk of being keyed out. Plate and masks must be as large
// as the frame.
KeyCalibration calibrate(const cv::Mat& pixels, const cv::Mat& plate, const cv::Mat& dilated,
                         const cv::Mat& eroded, KeyCalibration::Source source) {
    const int w = pixels.cols;
    const int h = pixels.rows;
    const int step = calibrationStep(w, h);
    std::vector<ColourDifference> wall, signer;
    for (int r = 0; r < h; r += step) {
        if (r < kEdge || r >= h - kEdge)
            continue;
        for (int c = 0; c < w; c += step) {
            if (c < kEdge || c >= w - kEdge)
                continue;
            const auto difference =
                chromaDifference(pixels.at<cv::Vec4f>(r, c), plate.at<cv::Vec4f>(r, c));
            // Pixels between the grown and the shrunk mask belong to neither list, since they may
            // mix signer and wall.
            if (dilated.at<float>(r, c) < 0.05f) {
                wall.push_back(difference);
            } else if (eroded.at<float>(r, c) > 0.95f) {
                signer.push_back(difference);
            }
        }
    }
    KeyCalibration result;
    result.source = source;
    // With either side missing there is nothing to separate, so the defaults of KeyCalibration
    // stand, with the source filled in.
    if (wall.empty() || signer.empty())
        return result;

    float best = 1.0f;
    std::vector<float> wallDistances(wall.size()), signerDistances(signer.size());
    for (float lambda : {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f}) {
        for (std::size_t i = 0; i < wall.size(); ++i)
            wallDistances[i] = wall[i].distance(lambda);
        for (std::size_t i = 0; i < signer.size(); ++i) {
            signerDistances[i] = signer[i].distance(lambda);
        }
        std::sort(wallDistances.begin(), wallDistances.end());
        std::sort(signerDistances.begin(), signerDistances.end());
        const std::size_t n = wallDistances.size(), m = signerDistances.size();
        // The threshold sits above 99.5 percent of the wall samples, leaving out the noisiest few,
        // and is at least 0.01 even for a perfectly even wall.
        float high = wallDistances[std::min(n - 1, static_cast<std::size_t>(0.995 * n))];
        if (!(high > 0.01f))
            high = 0.01f;
        const float low = signerDistances[std::min(m - 1, static_cast<std::size_t>(0.05 * m))];
        // The soft range reaches from the wall's top to the signer's lowest twentieth, within
        // limits. With high 0.04 and low 0.24, softness is 0.2 and the middle 0.14, where the
        // matte is one half; if 30 of 1000 signer samples lie below that, the risk is 0.03.
        const float softness = std::clamp(low - high, 0.02f, 0.3f);
        const float middle = high + softness / 2;
        const auto below = std::lower_bound(signerDistances.begin(), signerDistances.end(), middle);
        const float risk =
            static_cast<float>(below - signerDistances.begin()) / static_cast<float>(m);
        // A tie keeps the smaller weight, tried first. If every weight puts all signer samples at
        // risk, the defaults remain.
        if (risk < best) {
            result.lumaWeight = lambda;
            result.threshold = high;
            result.softness = softness;
            result.signerAtRisk = risk;
            best = risk;
        }
    }
    return result;
}

std::optional<KeyPlate> capturePlate(const cv::Mat& frame, KeyingServices& services) {
    if (frame.empty() || frame.cols < 1 || frame.rows < 1)
        return std::nullopt;
    auto subject = subjectMask(frame, services);
    if (!subject)
        return std::nullopt;
    cv::Mat dilated, eroded;
    cv::dilate(subject->first, dilated, disc(6));
    // Counts everything outside the frame as wall, so that a signer cut off by the frame's edge is
    // shrunk there too; OpenCV's default border would leave that side as it is.
    cv::erode(subject->first, eroded, disc(6), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::Scalar(0));
    auto grid = plateGrid(frame, dilated);
    if (!grid)
        return std::nullopt;
    KeyPlate result;
    // Must come before the grid is moved into the result below. It measures against the fitted
    // grid, the same plate a keyer makes again from result.image.
    result.calibration =
        calibrate(frame, fit(*grid, frame.size()), dilated, eroded, subject->second);
    // Kept as the grid: the stretched plate is the grid fitted onto the frame, made again by
    // each keyer that keys with it (and kept by that keyer while it plays), not held by every
    // clip prepared.
    result.image = std::make_shared<const cv::Mat>(std::move(*grid));
    return result;
}

cv::Mat plateMatteKernel(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                         float threshold, float softness) {
    return plateMatteEncoded(gammaEncoded(frame), gammaEncoded(plate), lumaWeight, threshold,
                             softness);
}

namespace {
// The plate matte of a frame against an encoded plate; `encodeFrame` says whether the frame is
// still linear (and is encoded on the way) or already encoded.
template <bool encodeFrame>
cv::Mat plateMatteRows(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                       float threshold, float softness) {
    cv::Mat out(frame.size(), CV_32FC1);
    const float l2 = lumaWeight * lumaWeight;
    // A softness of 0 makes the matte a hard step at the threshold and must not be divided by.
    const float inverse = softness > 0 ? 1.0f / softness : 0.0f;
    auto channel = [](float v) { return encodeFrame ? gammaEncode(v) : v; };
    cv::parallel_for_(cv::Range(0, frame.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const float* f = frame.ptr<float>(r);
            const float* p = plate.ptr<float>(r);
            float* o = out.ptr<float>(r);
            for (int c = 0; c < frame.cols; ++c) {
                const float dr = channel(f[4 * c]) - p[4 * c];
                const float dg = channel(f[4 * c + 1]) - p[4 * c + 1];
                const float db = channel(f[4 * c + 2]) - p[4 * c + 2];
                // Luma and colour differences are linear in the encoded channels, so subtracting
                // first gives the distance chromaDifference would, with less work per pixel.
                const float y = 0.2126f * dr + 0.7152f * dg + 0.0722f * db;
                const float cb = db - y, cr = dr - y;
                const float distance = std::sqrt(l2 * y * y + cb * cb + cr * cr);
                float x = softness > 0 ? (distance - threshold) * inverse
                                       : (distance > threshold ? 1.0f : 0.0f);
                x = std::min(std::max(x, 0.0f), 1.0f);
                // Smoothstep eases both ends of the range. With threshold 0.04 and softness 0.2, a
                // distance of 0.09 gives x = 0.25 and a matte of about 0.16.
                o[c] = x * x * (3.0f - 2.0f * x);
            }
        }
    });
    return out;
}
}  // namespace

// Takes a linear frame and a plate already encoded, so a caller can encode the plate once and use
// it for many frames.
cv::Mat plateMatteAgainstEncoded(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                                 float threshold, float softness) {
    return plateMatteRows<true>(frame, plate, lumaWeight, threshold, softness);
}

cv::Mat plateMatteEncoded(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                          float threshold, float softness) {
    return plateMatteRows<false>(frame, plate, lumaWeight, threshold, softness);
}

// Raises a pixel to the least of the highest values found to its left, right, top and bottom
// within the radius. A hole is filled only when enclosed on all four sides; a gap open on one side
// stays. With 0.2 inside and 1, 0.9, 1 and 0.7 around, the pixel becomes 0.7.
cv::Mat fillSmallHolesKernel(const cv::Mat& matte, float radius, const Region& region) {
    cv::Mat out = matte.clone();
    const int reach = static_cast<int>(radius);
    const int w = matte.cols, h = matte.rows;
    // Pixel centres lie at (c + 0.5, r + 0.5); only those inside the region change.
    const int c0 = std::max(0, static_cast<int>(std::ceil(region.x - 0.5)));
    const int c1 = std::min(w - 1, static_cast<int>(std::floor(region.x + region.width - 0.5)));
    const int r0 = std::max(0, static_cast<int>(std::ceil(region.y - 0.5)));
    const int r1 = std::min(h - 1, static_cast<int>(std::floor(region.y + region.height - 0.5)));
    if (c0 > c1 || r0 > r1 || reach < 1)
        return out;
    // Row distance in floats, padding included, for stepping up and down from a row pointer. Reads
    // come from matte and writes go to out, so filled pixels never feed their neighbours and the
    // rows can run in parallel.
    const std::size_t step = matte.step1();
    cv::parallel_for_(cv::Range(r0, r1 + 1), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const float* in = matte.ptr<float>(r);
            auto* o = out.ptr<float>(r);
            // Samples beyond the matte count as 0, which cannot raise a maximum that starts at 0,
            // so each direction reads only what lies inside.
            const int upReach = std::min(reach, r), downReach = std::min(reach, h - 1 - r);
            for (int c = c0; c <= c1; ++c) {
                const float here = in[c];
                if (here >= 1.0f)
                    continue;
                // The pixel rises only above what every direction finds, so one direction that
                // finds no more than the pixel itself settles it.
                float left = 0;
                for (int i = 1, n = std::min(reach, c); i <= n; ++i)
                    left = std::max(left, in[c - i]);
                if (left <= here)
                    continue;
                float right = 0;
                for (int i = 1, n = std::min(reach, w - 1 - c); i <= n; ++i)
                    right = std::max(right, in[c + i]);
                float level = std::min(left, right);
                if (level <= here)
                    continue;
                float up = 0;
                for (int i = 1; i <= upReach; ++i)
                    up = std::max(up, in[c - static_cast<std::ptrdiff_t>(i * step)]);
                level = std::min(level, up);
                if (level <= here)
                    continue;
                float down = 0;
                for (int i = 1; i <= downReach; ++i)
                    down = std::max(down, in[c + static_cast<std::ptrdiff_t>(i * step)]);
                o[c] = std::max(here, std::min(level, down));
            }
        }
    });
    return out;
}

}  // namespace korvala::keying
