/*
 * Picks the recorder: "stub" under KORVALA_RECORDER gives a StubRecorder built as allowed and with
 * three seconds; other values, or no environment reader at all, give a CameraRecorder under the
 * default policy.
 */
#include "korvala/ui/practice/Recorders.hpp"

#include "korvala/media/CameraRecorder.hpp"
#include "korvala/media/StubRecorder.hpp"

namespace korvala::ui {

std::shared_ptr<media::SignRecording> makeRecorder(const practice::EnvironmentReader& environment) {
    if (environment && environment("KORVALA_RECORDER") == "stub")
        return std::make_shared<media::StubRecorder>(media::SignRecordingAuthorisation::allowed,
                                                     std::nullopt, std::chrono::seconds(3));
    return std::make_shared<media::CameraRecorder>(media::RecordingPolicy::defaultPolicy());
}

}  // namespace korvala::ui
