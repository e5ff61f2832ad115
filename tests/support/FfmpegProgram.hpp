#pragma once
// FFmpeg's own program, run for a reference picture or a reference cost beside ours.
#include <optional>
#include <string>
#include <vector>

namespace korvala::testing {

/// Runs `ffmpeg` (from the PATH) with `arguments` after its quiet options, without a shell.
/// The CPU-seconds it took (user and system), or nothing when it could not run or failed.
std::optional<double> runFfmpeg(std::vector<std::string> arguments);

}  // namespace korvala::testing
