/*
 * Gives the recording enums their text names, defines the recording error with its equality rule,
 * and holds the default recording limits. Each text-to-enum function walks its list of values and
 * compares through rawValue, so the spellings live in one place and both directions agree. Unknown
 * text comes back as nullopt rather than a default.
 */
#include <cmath>
#include <cstdlib>

#include "korvala/media/RecordingPolicy.hpp"
#include "korvala/media/SignRecordingAuthorisation.hpp"
#include "korvala/media/SignRecordingError.hpp"

namespace korvala::media {

using Auth = SignRecordingAuthorisation;

std::string_view rawValue(Auth state) noexcept {
    switch (state) {
        case Auth::notAsked:
            return "notAsked";
        case Auth::allowed:
            return "allowed";
        case Auth::denied:
            return "denied";
        case Auth::restricted:
            return "restricted";
        case Auth::noCamera:
            return "noCamera";
    }
    // Reached when state holds none of the listed enumerators, for instance after a cast from an
    // integer.
    return "";
}

std::optional<Auth> signRecordingAuthorisation(std::string_view text) noexcept {
    for (Auth state : allSignRecordingAuthorisations) {
        if (rawValue(state) == text)
            return state;
    }
    return std::nullopt;
}

bool isWorthAsking(Auth state) noexcept {
    return state == Auth::notAsked;
}
bool canRecord(Auth state) noexcept {
    return state == Auth::allowed;
}
// Restricted is left out on purpose here: of the five states, denied alone answers true.
bool settingsWouldHelp(Auth state) noexcept {
    return state == Auth::denied;
}

SignRecordingError::SignRecordingError(Case c, Auth state, std::string message)
    : case_(c), state_(state), message_(std::move(message)) {
    switch (c) {
        case Case::notPermitted:
            what_ = "not permitted (" + std::string(rawValue(state)) + ")";
            break;
        case Case::failed:
            // Must read the member: the message parameter has already been moved from in the
            // initialiser list.
            what_ = message_;
            break;
        case Case::noCamera:
            what_ = "no camera";
            break;
    }
}

SignRecordingError SignRecordingError::notPermitted(Auth state) {
    return SignRecordingError(Case::notPermitted, state, {});
}
SignRecordingError SignRecordingError::failed(std::string message) {
    // The notAsked state is a filler that operator== ignores for this case.
    return SignRecordingError(Case::failed, Auth::notAsked, std::move(message));
}
SignRecordingError SignRecordingError::noCamera() {
    return SignRecordingError(Case::noCamera, Auth::notAsked, {});
}

// Compares just the field that carries meaning for the case: the state for notPermitted, the
// message for failed, and nothing further for noCamera.
bool operator==(const SignRecordingError& a, const SignRecordingError& b) noexcept {
    if (a.case_ != b.case_)
        return false;
    switch (a.case_) {
        case SignRecordingError::Case::notPermitted:
            return a.state_ == b.state_;
        case SignRecordingError::Case::failed:
            return a.message_ == b.message_;
        case SignRecordingError::Case::noCamera:
            return true;
    }
    return false;
}

const RecordingPolicy& RecordingPolicy::defaultPolicy() {
    // Built on the first call and shared by later callers, so the returned reference stays valid
    // until the program exits.
    static const RecordingPolicy policy(3, std::chrono::seconds(15), 125'829'120,
                                        Shape::landscapeFourThree, 1920, Camera::front);
    return policy;
}

bool RecordingPolicy::isRightShape(int width, int height) const noexcept {
    if (height < 1)
        return false;
    double ratio = static_cast<double>(width) / static_cast<double>(height);
    // 640x480 gives 1.3333 and passes, 645x480 gives 1.3438 and just fails, and an upright 480x640
    // gives 0.75 and fails.
    return std::fabs(ratio - 4.0 / 3.0) < 0.01;
}

// Ignores its argument, so a second shape would need its own text here before recordingShape could
// tell the two apart.
std::string_view rawValue(RecordingPolicy::Shape) noexcept {
    return "landscapeFourThree";
}

std::string_view rawValue(RecordingPolicy::Camera camera) noexcept {
    return camera == RecordingPolicy::Camera::front ? "front" : "back";
}

std::optional<RecordingPolicy::Shape> recordingShape(std::string_view text) noexcept {
    for (auto v : allRecordingShapes) {
        if (rawValue(v) == text)
            return v;
    }
    return std::nullopt;
}

std::optional<RecordingPolicy::Camera> recordingCamera(std::string_view text) noexcept {
    for (auto v : allRecordingCameras) {
        if (rawValue(v) == text)
            return v;
    }
    return std::nullopt;
}

}  // namespace korvala::media
