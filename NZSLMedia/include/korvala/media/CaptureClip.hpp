/*
 * Pairs a movie's path with its length; destroying the value leaves the file on disk.
 */
#pragma once
// One finished recording.
#include <chrono>
#include <filesystem>

namespace korvala::media {

struct CaptureClip {
    std::filesystem::path url;  ///< the movie file
    std::chrono::nanoseconds duration{0};

    CaptureClip() = default;
    CaptureClip(std::filesystem::path url, std::chrono::nanoseconds duration)
        : url(std::move(url)), duration(duration) {}

    // Paths compare as written, so two spellings of one file differ.
    friend bool operator==(const CaptureClip&, const CaptureClip&) = default;
};

}  // namespace korvala::media
