// Under ThreadSanitizer, OpenCV's parallel loops run on the thread that calls them. Its thread
// pool (oneTBB) is not built for the sanitizer, so the hand-over of a loop body to a worker and
// back is invisible to it: every pixel a body touches would show as racing with the caller that
// set the picture up or frees it afterwards. Each such report goes through the sanitizer's report
// path, whose look-up of addresses already reported grows with every one of them, and a single
// keyed frame then takes minutes. The threads of the keying code itself (decode loops, the clip
// cache's and the store's queues, recordings) are what this run is for, and they are unchanged.
#if defined(__SANITIZE_THREAD__)
#include <opencv2/core/utility.hpp>

namespace {

const bool loopsOnTheCallingThread = [] {
    cv::setNumThreads(1);
    return true;
}();

}  // namespace
#endif
