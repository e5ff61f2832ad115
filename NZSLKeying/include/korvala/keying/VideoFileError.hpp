#pragma once
// What reading a clip or writing a keyed video throws.
#include <stdexcept>
#include <string>
#include <system_error>

namespace korvala::keying {

/// A clip that cannot be read, or a keyed video that cannot be written.
class VideoFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    /// A failure of the system's own (no room on the disk, say), with its cause.
    VideoFileError(const std::string& what, std::error_code cause)
        : std::runtime_error(what), cause_(cause) {}
    /// The system's error behind the failure; empty when there was none.
    std::error_code cause() const noexcept { return cause_; }

  private:
    std::error_code cause_;
};

}  // namespace korvala::keying
