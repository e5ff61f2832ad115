#include "korvala/ui/sign/SignGeometry.hpp"

#include <algorithm>

namespace korvala::ui {

SignHeroGeometry signHeroGeometry(double measuredWidth, double inset) {
    const double full = measuredWidth + inset;
    SignHeroGeometry geometry;
    // A frame narrower than twice the inset leaves the clip no room: it gets no width and is
    // hidden, rather than a negative width the layout cannot hold.
    geometry.clipWidth = std::clamp(full - 2 * inset, 0.0, heroMaximumClipWidth);
    geometry.clipSecondLength = full / 3;
    geometry.clipOffset = 5 * full / 6 - inset - geometry.clipWidth / 2;
    geometry.wordsWidth = std::max(0.0, 2 * full / 3 - inset);
    geometry.clipVisible = measuredWidth > 0 && geometry.clipWidth > 0;
    geometry.trailingOverhang = inset;
    return geometry;
}

SignHeroGeometry clearOfWords(SignHeroGeometry geometry, double wordsExtent, double gap) {
    const double start = std::max(0.0, wordsExtent) + gap;
    if (geometry.clipOffset >= start)
        return geometry;
    const double end = geometry.clipOffset + geometry.clipWidth;
    geometry.clipOffset = start;
    geometry.clipWidth = std::max(0.0, end - start);
    if (geometry.clipWidth < heroMinimumClipWidth)
        geometry.clipVisible = false;
    return geometry;
}

}  // namespace korvala::ui
