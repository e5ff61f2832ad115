// The backdrops a keyed signer may be shown over.
#include "korvala/keying/BackgroundKeyer.hpp"

#include <algorithm>
#include <cmath>

namespace korvala::keying {

namespace {

float linearOf(float srgb) {
    return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}

cv::Vec4f colourOf(float r, float g, float b) {
    return cv::Vec4f(linearOf(r), linearOf(g), linearOf(b), 1.0f);
}

}  // namespace

cv::Mat BackgroundKeyer::backdrop(KeySettings::Backdrop kind, cv::Size size) {
    switch (kind) {
        case KeySettings::Backdrop::clear:
            return cv::Mat(size, CV_32FC4, cv::Scalar(0, 0, 0, 0));
        case KeySettings::Backdrop::checker: {
            cv::Mat out(size, CV_32FC4);
            const double square = std::max(1.0, size.width / 24.0);
            const cv::Vec4f light = colourOf(0.85f, 0.85f, 0.85f);
            const cv::Vec4f dark = colourOf(0.6f, 0.6f, 0.6f);
            for (int r = 0; r < size.height; ++r) {
                auto* o = out.ptr<cv::Vec4f>(r);
                // Squares are counted from the bottom-left corner.
                const long row = static_cast<long>((size.height - 1 - r) / square);
                for (int c = 0; c < size.width; ++c) {
                    o[c] = ((static_cast<long>(c / square) + row) % 2 == 0) ? light : dark;
                }
            }
            return out;
        }
        case KeySettings::Backdrop::dark:
            return solidPicture(size, colourOf(0.08f, 0.08f, 0.1f));
        case KeySettings::Backdrop::blue:
            return solidPicture(size, colourOf(0.16f, 0.36f, 0.82f));
        case KeySettings::Backdrop::gradient: {
            cv::Mat out(size, CV_32FC4);
            const cv::Vec4f from = colourOf(0.95f, 0.55f, 0.3f);
            const cv::Vec4f to = colourOf(0.3f, 0.2f, 0.6f);
            // From the bottom-left corner to the top-right corner.
            const double dx = size.width, dy = size.height;
            const double length = dx * dx + dy * dy;
            for (int r = 0; r < size.height; ++r) {
                auto* o = out.ptr<cv::Vec4f>(r);
                const double py = size.height - (r + 0.5);
                for (int c = 0; c < size.width; ++c) {
                    const double t = std::clamp(((c + 0.5) * dx + py * dy) / length, 0.0, 1.0);
                    o[c] = from * static_cast<float>(1.0 - t) + to * static_cast<float>(t);
                }
            }
            return out;
        }
    }
    return solidPicture(size, colourOf(0.5f, 0.5f, 0.5f));
}

}  // namespace korvala::keying
