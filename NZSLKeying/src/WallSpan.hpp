#pragma once
// A matte's wall is +0, bit for bit, as the plate matte and the guided filter write it. The
// stages that skip the wall on either side of the signer find a row's span the same way.
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

namespace korvala::keying::detail {

/// Whether a matte value is +0, the wall.
inline bool isWall(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

/// The columns of a row from the first to the last where `a` or `b` is not wall (the same row
/// twice for one); empty when both are wall throughout.
inline cv::Range keptSpan(const float* a, const float* b, int cols) {
    int begin = 0, end = cols;
#if CV_SIMD128
    // Four columns at a time while all of them are wall, then one at a time.
    auto anyKept = [&](int c) {
        const cv::v_uint32x4 bits = cv::v_reinterpret_as_u32(cv::v_load(a + c)) |
                                    cv::v_reinterpret_as_u32(cv::v_load(b + c));
        return cv::v_check_any(bits != cv::v_setzero_u32());
    };
    while (begin + 4 <= end && !anyKept(begin))
        begin += 4;
    while (end - 4 >= begin && !anyKept(end - 4))
        end -= 4;
#endif
    while (begin < end && isWall(a[begin]) && isWall(b[begin]))
        ++begin;
    while (end > begin && isWall(a[end - 1]) && isWall(b[end - 1]))
        --end;
    return cv::Range(begin, end);
}

}  // namespace korvala::keying::detail
