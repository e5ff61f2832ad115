#include "korvala/keying/KeyRefinements.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

std::mutex& switchesMutex() {
    static std::mutex mutex;
    return mutex;
}
KeyRefinements::Switches& switchesValue() {
    static KeyRefinements::Switches value;
    return value;
}

cv::Mat gammaLuma(const cv::Mat& picture) {
    return gammaEncoded(lumaPlane(picture));
}

/// A box blur run in horizontal stripes on the render threads. Each stripe reads the rows
/// around it from the whole picture, so the result equals one blur of the whole.
void stripedBlur(const cv::Mat& src, cv::Mat& dst, int window) {
    dst.create(src.size(), src.type());
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            cv::Mat part = dst.rowRange(rows.start, rows.end);
            cv::blur(src.rowRange(rows.start, rows.end), part, cv::Size(window, window),
                     cv::Point(-1, -1), cv::BORDER_REPLICATE);
        },
        std::max(1.0, src.rows / 64.0));
}

}  // namespace

std::string KeyRefinements::Switches::description() const {
    std::string text;
    if (decontaminate)
        text += 'd';
    if (chromaGuided)
        text += 'c';
    if (guidedFilter)
        text += 'g';
    if (steadyMatte)
        text += 's';
    return text;
}

KeyRefinements::Switches KeyRefinements::switches() {
    std::lock_guard lock(switchesMutex());
    return switchesValue();
}

void KeyRefinements::replaceSwitches(const Switches& value) {
    std::lock_guard lock(switchesMutex());
    switchesValue() = value;
}

int KeyRefinements::prefilterRadius(int width) {
    return std::max(2, roundHalfAway(2.0 * width / 480.0));
}

cv::Mat KeyRefinements::prefilter(const cv::Mat& picture) {
    if (picture.empty())
        return picture;
    const int rho = prefilterRadius(picture.cols);
    const int r = rho;
    const float spatial = 2.0f * (0.6f * rho) * (0.6f * rho);
    cv::Mat padded, paddedLuma, paddedGamma;
    cv::copyMakeBorder(picture, padded, r, r, r, r, cv::BORDER_REPLICATE);
    paddedGamma = gammaLuma(padded);
    paddedLuma.create(padded.size(), CV_32FC1);
    for (int y = 0; y < padded.rows; ++y) {
        const auto* px = padded.ptr<cv::Vec4f>(y);
        auto* o = paddedLuma.ptr<float>(y);
        for (int x = 0; x < padded.cols; ++x)
            o[x] = luma(px[x]);
    }
    std::vector<float> spatialWeight(static_cast<std::size_t>((2 * r + 1) * (2 * r + 1)));
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            spatialWeight[(dy + r) * (2 * r + 1) + (dx + r)] =
                static_cast<float>(dx * dx + dy * dy) / spatial;
        }
    }
    constexpr float kLikeness = 2.0f * 0.03f * 0.03f;
    cv::Mat out(picture.size(), CV_32FC4);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x < picture.cols; ++x) {
                const cv::Vec4f centre = padded.at<cv::Vec4f>(y + r, x + r);
                const float yc = paddedGamma.at<float>(y + r, x + r);
                float sum[3] = {0, 0, 0};
                float total = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    const auto* row = padded.ptr<cv::Vec4f>(y + r + dy);
                    const float* gammaRow = paddedGamma.ptr<float>(y + r + dy);
                    const float* lumaRow = paddedLuma.ptr<float>(y + r + dy);
                    for (int dx = -r; dx <= r; ++dx) {
                        const int sx = x + r + dx;
                        const float d = gammaRow[sx] - yc;
                        const float weight = std::exp(
                            -d * d / kLikeness - spatialWeight[(dy + r) * (2 * r + 1) + (dx + r)]);
                        const float ys = lumaRow[sx];
                        for (int k = 0; k < 3; ++k)
                            sum[k] += weight * (row[sx][k] - ys);
                        total += weight;
                    }
                }
                const float y0 = luma(centre);
                const float norm = std::max(total, 0.00001f);
                out.at<cv::Vec4f>(y, x) = cv::Vec4f(y0 + sum[0] / norm, y0 + sum[1] / norm,
                                                    y0 + sum[2] / norm, centre[3]);
            }
        }
    });
    return out;
}

cv::Mat KeyRefinements::boxBlur(const cv::Mat& image, double radius) {
    const int r = std::max(0, roundHalfAway(radius));
    cv::Mat out;
    stripedBlur(image, out, 2 * r + 1);
    return out;
}

cv::Mat KeyRefinements::guidedFilter(const cv::Mat& guide, const cv::Mat& matte, double smoothing) {
    if (guide.empty() || matte.empty())
        return matte;
    const cv::Mat fitted = fit(guide, matte.size());
    cv::Mat guideLuma = scratchBuffers().take(matte.size(), CV_32FC1);
    cv::parallel_for_(cv::Range(0, matte.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* g = fitted.ptr<cv::Vec4f>(r);
            float* o = guideLuma.ptr<float>(r);
            for (int c = 0; c < matte.cols; ++c)
                o[c] = gammaEncode(luma(g[c]));
        }
    });
    cv::Mat refined(matte.size(), CV_32FC1);
    guidedFilterOfLuma(guideLuma, matte, smoothing, refined);
    return refined;
}

}  // namespace korvala::keying
