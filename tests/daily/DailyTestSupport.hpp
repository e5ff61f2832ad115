#pragma once
// Small helpers shared by the daily tests.
#include <chrono>
#include <string>

#include "korvala/platform/Files.hpp"

namespace korvala::testing {

/// A UTC instant written out in full, so tables read like the clock.
inline std::chrono::sys_seconds utc(int y, unsigned m, unsigned d, int hh, int mm = 0, int ss = 0) {
    return std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{y} / m / d}} +
           std::chrono::hours{hh} + std::chrono::minutes{mm} + std::chrono::seconds{ss};
}

/// The bytes of a file, or "<missing>" when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
    try {
        return platform::files::readFile(path);
    } catch (...) {
        return "<missing>";
    }
}

}  // namespace korvala::testing
