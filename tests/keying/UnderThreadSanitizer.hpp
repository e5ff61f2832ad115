#pragma once
// Whether these tests run under ThreadSanitizer. OpenCV's parallel backend (oneTBB) hands a
// loop's bands to its workers inside a library not built for the sanitizer, which then sees
// every hand-over as a race: under it, OpenCV's loops run on the thread that asks for them (see
// OpenCvLoops.cpp), and the threads of ours are checked against each other.
#if defined(__SANITIZE_THREAD__)
#define KORVALA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVALA_UNDER_TSAN 1
#endif
#endif
#ifndef KORVALA_UNDER_TSAN
#define KORVALA_UNDER_TSAN 0
#endif
