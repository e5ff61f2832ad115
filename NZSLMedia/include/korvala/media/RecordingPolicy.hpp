#pragma once
// The limits and wishes for one recorder.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace korvala::media {

class RecordingPolicy {
  public:
    /// The frame shape wanted: landscape frames of aspect 4:3.
    enum class Shape { landscapeFourThree };
    /// The camera wanted.
    enum class Camera { front, back };

    RecordingPolicy(int countdown, std::chrono::nanoseconds maximumDuration,
                    std::int64_t maximumBytes, Shape shape, int maximumWidth, Camera camera)
        : countdown(countdown),
          maximumDuration(maximumDuration),
          maximumBytes(maximumBytes),
          shape(shape),
          maximumWidth(maximumWidth),
          camera(camera) {}

    /// Countdown 3, 15 seconds, 120 MiB, 4:3 landscape, 1920 pixels wide, front camera.
    static const RecordingPolicy& defaultPolicy();

    /// Recordings are silent video: no constructor sets this.
    bool capturesAudio = false;
    int countdown;
    std::chrono::nanoseconds maximumDuration;
    std::int64_t maximumBytes;
    Shape shape;
    int maximumWidth;
    Camera camera;

    /// True when the height is at least 1 and width / height is within 0.01 of 4 / 3.
    bool isRightShape(int width, int height) const noexcept;

    friend bool operator==(const RecordingPolicy&, const RecordingPolicy&) = default;
};

inline constexpr std::array<RecordingPolicy::Shape, 1> allRecordingShapes{
    RecordingPolicy::Shape::landscapeFourThree};
inline constexpr std::array<RecordingPolicy::Camera, 2> allRecordingCameras{
    RecordingPolicy::Camera::front, RecordingPolicy::Camera::back};

std::string_view rawValue(RecordingPolicy::Shape shape) noexcept;
std::string_view rawValue(RecordingPolicy::Camera camera) noexcept;
std::optional<RecordingPolicy::Shape> recordingShape(std::string_view text) noexcept;
std::optional<RecordingPolicy::Camera> recordingCamera(std::string_view text) noexcept;

}  // namespace korvala::media

template <>
struct std::hash<korvala::media::RecordingPolicy::Shape> {
    std::size_t operator()(korvala::media::RecordingPolicy::Shape v) const noexcept {
        return std::hash<std::string_view>{}(korvala::media::rawValue(v));
    }
};
template <>
struct std::hash<korvala::media::RecordingPolicy::Camera> {
    std::size_t operator()(korvala::media::RecordingPolicy::Camera v) const noexcept {
        return std::hash<std::string_view>{}(korvala::media::rawValue(v));
    }
};
