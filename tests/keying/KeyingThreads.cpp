// The keying tests run OpenCV's loops on the keying's own thread pool, as the programs do from
// the start of `main`. Its hand-over of a loop to a worker and back is a mutex, a condition
// variable and atomics the sanitizers see, so under ThreadSanitizer too the loops run on several
// threads and the kernels' rows are checked for races between them.
#include "korvala/keying/KeyingThreadPool.hpp"

namespace {

const bool loopsOnTheKeyingPool = [] {
    korvala::keying::KeyingThreadPool::installForOpenCV();
    return true;
}();

}  // namespace
