/*
 * Works out the width-to-height ratio at which a recorded clip is shown, reading the file in a
 * task and announcing the result only when it differs from the last.
 */
#include "korvala/ui/video/RecordedVideoRatio.hpp"

#include <cmath>
#include <exception>

#include "korvala/media/ClipReader.hpp"

namespace korvala::ui {

std::optional<double> displayAspectRatio(const std::filesystem::path& file) {
    try {
        const media::ClipReader reader(std::filesystem::absolute(file).string());
        const media::ClipInfo& info = reader.info();
        // As shown: upright, and with the pixels' own shape when they are not square.
        const double ratio = info.displayAspect > 0 ? info.displayAspect
                                                    : static_cast<double>(info.width) / info.height;
        // The division is done in floating point, so a height of zero gives infinity or NaN, which
        // is caught here as no ratio.
        if (!std::isfinite(ratio) || ratio == 0)
            return std::nullopt;
        return std::abs(ratio);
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
            // An unreadable file gives an empty value, which replaces an earlier ratio too.
            ratio_ = measured;
            emit ratioChanged();
        });
}

}  // namespace korvala::ui
