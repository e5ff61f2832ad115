#pragma once
// The recorder the application hands its practice screens: the camera recorder, or the stub
// recorder only when asked for by `KORVALA_RECORDER=stub` (tests and the screenshot tour). A
// computer without a camera gets the camera recorder all the same, which reports "no camera",
// so the learner is told so instead of recording flat colour.
#include <memory>

#include "korvala/media/SignRecording.hpp"
#include "korvala/practice/ScorerSelection.hpp"

namespace korvala::ui {

/// The stub (permission granted, 3-second clips) when `KORVALA_RECORDER` is exactly "stub";
/// otherwise a camera recorder with the default recording policy.
std::shared_ptr<media::SignRecording> makeRecorder(
    const practice::EnvironmentReader& environment = practice::processEnvironment());

}  // namespace korvala::ui
