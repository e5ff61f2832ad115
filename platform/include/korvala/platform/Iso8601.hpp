#pragma once
// ISO 8601 date-times as the system writes and reads them: "2026-12-18T09:07:32Z".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::platform {

/// The instant in UTC with a trailing "Z" and whole seconds, e.g. "2026-12-18T09:07:32Z".
/// Years outside 0000–9999 cannot be written in this form and are clamped to that range.
std::string formatIso8601(std::chrono::sys_seconds instant);

/// Reads an internet date-time: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" /
/// "-HH:MM". Fractional seconds, a missing zone, lower-case separators, impossible dates and
/// trailing text give nothing.
std::optional<std::chrono::sys_seconds> parseIso8601(std::string_view text);

}  // namespace korvala::platform
