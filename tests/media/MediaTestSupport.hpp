/*
 * Encodes two-colour test clips, decodes clips back into plain values and compares pixels with
 * some slack, since H.264 encoding loses detail. A test typically calls writeClip, hands the file
 * to the code under test, then checks the outcome with probeClip and near. Two further helpers
 * serve recorder tests: one blocks until a finish() call is waiting, the other turns a thrown
 * SignRecordingError into a value that can be compared.
 */
#pragma once
// Small clips and probes for the media tests.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FFmpegSupport.hpp"
#include "H264ClipWriter.hpp"
#include "korvala/media/SignRecordingError.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::testing {

// Channels run from 0 to 255, because writeClip narrows each to one byte.
struct Rgb {
    int r, g, b;
};

/// Writes an H.264 clip whose top half is `top` and bottom half `bottom`.
inline void writeClip(const std::filesystem::path& file, int width, int height, int frames, Rgb top,
                      Rgb bottom, const std::string& container = "mp4", int clockwiseRotation = 0,
                      int framesPerSecond = 12) {
    media::detail::ClipSettings settings;
    settings.width = width;
    settings.height = height;
    settings.framesPerSecond = framesPerSecond;
    settings.container = container;
    settings.clockwiseRotation = clockwiseRotation;
    media::detail::H264ClipWriter writer(file, settings);
    platform::Image image = platform::Image::make(width, height);
    for (int y = 0; y < height; ++y) {
        // An odd height gives the extra row to the bottom half: with 5 rows, rows 0 and 1 are top
        // and rows 2 to 4 bottom.
        Rgb c = y < height / 2 ? top : bottom;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
            p[3] = 255;
        }
    }
    // The same picture is written each time, so the length is frames divided by the frame rate: 24
    // frames at the default 12 make two seconds.
    for (int n = 0; n < frames; ++n)
        writer.writeFrame(image.pixels->data(), image.stride);
    writer.finish();
}

struct ProbedClip {
    // FFmpeg's name for the demuxer, which can be a list of formats: an mp4 file reports
    // "mov,mp4,m4a,3gp,3g2,mj2". Search it for a part instead of comparing the whole.
    std::string container;
    std::string codec;
    // The size stored in the stream, so a clip marked as rotated still reports its width and
    // height before rotation.
    int width = 0;
    int height = 0;
    int frames = 0;
    double framesPerSecond = 0;
    platform::Image firstFrame;
};

/// Decodes a whole clip back.
inline ProbedClip probeClip(const std::filesystem::path& file) {
    media::detail::OpenClip clip(file.string(), std::chrono::seconds(10));
    ProbedClip probed;
    probed.container = clip.format()->iformat->name;
    probed.codec = avcodec_get_name(clip.stream()->codecpar->codec_id);
    probed.width = clip.stream()->codecpar->width;
    probed.height = clip.stream()->codecpar->height;
    probed.framesPerSecond = av_q2d(clip.stream()->avg_frame_rate);
    // Frames are counted by decoding them, not taken from the container's own figure. The count
    // rises after the comparison, so just the first frame is converted, and a clip without frames
    // leaves firstFrame as it was.
    while (auto frame = clip.nextFrame()) {
        if (probed.frames++ == 0)
            probed.firstFrame = media::detail::toUprightImage(*frame, 0, false);
    }
    return probed;
}

/// Whether a pixel is within `tolerance` of a colour in every channel.
inline bool near(const platform::Image& image, int x, int y, Rgb c, int tolerance = 8) {
    // The caller must keep x and y inside the image. Alpha is not compared.
    const std::uint8_t* p = image.row(y) + 4 * x;
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
           std::abs(p[2] - c.b) <= tolerance;
}

/// Recorder helpers shared by the camera and stub recorder tests.
/// Waits (up to five seconds) until a finish() is waiting on the recorder.
template <typename Recorder>
void awaitWaitingFinish(const Recorder& recorder) {
    // The steady clock keeps the deadline right even if the system time is changed during the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!recorder.hasWaitingFinish() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A fatal assertion leaves this helper but not the test that called it, so the caller carries
    // on unless it checks for the failure itself.
    ASSERT_TRUE(recorder.hasWaitingFinish());
}

template <typename F>
media::SignRecordingError recordingErrorOf(F&& f) {
    try {
        f();
    } catch (const media::SignRecordingError& e) {
        return e;
    }
    ADD_FAILURE() << "no media::SignRecordingError";
    return media::SignRecordingError::failed("<none>");
}

}  // namespace korvala::testing
