// The keying tests run OpenCV's loops on its default backend at its default thread count, as the
// programs do, except under ThreadSanitizer (see UnderThreadSanitizer.hpp).
#include <opencv2/core/utility.hpp>

#include "UnderThreadSanitizer.hpp"

namespace {

[[maybe_unused]] const bool loopsOnTheCaller = [] {
    if (KORVALA_UNDER_TSAN)
        cv::setNumThreads(0);
    return true;
}();

}  // namespace
