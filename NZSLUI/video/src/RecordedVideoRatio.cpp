#include "korvala/ui/video/RecordedVideoRatio.hpp"

#include <cmath>
#include <exception>

#include "korvala/keying/VideoFile.hpp"

namespace korvala::ui {

std::optional<double> displayAspectRatio(const std::filesystem::path& file) {
    try {
        const keying::VideoInfo info = keying::VideoDecoder::probe(file);
        const double width = info.width;
        const double height = info.height;
        if (!std::isfinite(width) || !std::isfinite(height) || width == 0 || height == 0)
            return std::nullopt;
        return std::abs(width / height);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void RecordedVideoRatio::measure(const std::filesystem::path& file) {
    tasks_.run(
        "ratio", [file] { return displayAspectRatio(file); },
        [this](std::optional<double> measured) {
            if (measured == ratio_)
                return;
            ratio_ = measured;
            emit ratioChanged();
        });
}

}  // namespace korvala::ui
