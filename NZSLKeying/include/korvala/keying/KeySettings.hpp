#pragma once
// The choices the keyer reads at the start of every frame, the process-wide holder of the
// settings in force, and the per-clip calibration that plate capture measures.
#include <array>
#include <mutex>
#include <optional>
#include <string_view>

#include "korvala/keying/Upscale.hpp"

namespace korvala::keying {

struct KeySettings {
    enum class Method { plate, plateUnfilled, person, both };
    enum class Display { result, matte, plate };
    enum class Backdrop { clear, checker, dark, blue, gradient };

    bool enabled = true;
    Method method = Method::plate;
    Display display = Display::result;
    Backdrop backdrop = Backdrop::clear;
    double thresholdScale = 1.25;
    Upscale upscale = Upscale::off;
    double matteSmoothing = 4.0;
    double softnessScale = 1.0;

    friend bool operator==(const KeySettings&, const KeySettings&) = default;

    static constexpr std::array<Method, 4> allMethods{Method::plate, Method::plateUnfilled,
                                                      Method::person, Method::both};
    static constexpr std::array<Display, 3> allDisplays{Display::result, Display::matte,
                                                        Display::plate};
    static constexpr std::array<Backdrop, 5> allBackdrops{
        Backdrop::clear, Backdrop::checker, Backdrop::dark, Backdrop::blue, Backdrop::gradient};
};

std::string_view rawValue(KeySettings::Method value) noexcept;
std::string_view rawValue(KeySettings::Display value) noexcept;
std::string_view rawValue(KeySettings::Backdrop value) noexcept;
std::optional<KeySettings::Method> methodFromRaw(std::string_view raw) noexcept;
std::optional<KeySettings::Display> displayFromRaw(std::string_view raw) noexcept;
std::optional<KeySettings::Backdrop> backdropFromRaw(std::string_view raw) noexcept;

struct KeyCalibration {
    enum class Source { subject, person, bootstrap };

    Source source = Source::bootstrap;
    float lumaWeight = 1.0f;
    float threshold = 0.05f;
    float softness = 0.05f;
    float signerAtRisk = 1.0f;
    int milliseconds = 0;

    friend bool operator==(const KeyCalibration&, const KeyCalibration&) = default;
};

std::string_view rawValue(KeyCalibration::Source value) noexcept;
std::optional<KeyCalibration::Source> sourceFromRaw(std::string_view raw) noexcept;

/// The settings in force, read whole under a lock by every render thread.
class KeyParameters {
  public:
    KeyParameters() = default;
    explicit KeyParameters(const KeySettings& settings) : state_(settings) {}
    KeyParameters(const KeyParameters&) = delete;
    KeyParameters& operator=(const KeyParameters&) = delete;

    /// The one process-wide instance, holding the defaults.
    static KeyParameters& shared();

    KeySettings state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    /// Replaces the whole record.
    void replace(const KeySettings& settings) {
        std::lock_guard lock(mutex_);
        state_ = settings;
    }

  private:
    mutable std::mutex mutex_;
    KeySettings state_;
};

}  // namespace korvala::keying
