#pragma once
// A failure of the media layer's FFmpeg work (opening, decoding or writing a clip).
#include <exception>
#include <stdexcept>
#include <string>

namespace korvala::media {

class MediaError : public std::runtime_error {
  public:
    /// `network`: the code is a transport failure FFmpeg met while reading over the network
    /// (a socket error such as "Connection refused"); `media`: everything else.
    enum class Domain { media, network };

    MediaError(Domain domain, int code, const std::string& message,
               std::exception_ptr underlying = nullptr)
        : std::runtime_error(message), domain_(domain), code_(code), underlying_(underlying) {}

    Domain domain() const noexcept { return domain_; }
    /// FFmpeg's error code (a negative `AVERROR` value), 0 when none.
    int code() const noexcept { return code_; }
    /// The failure that caused this one, if any.
    const std::exception_ptr& underlying() const noexcept { return underlying_; }

  private:
    Domain domain_;
    int code_;
    std::exception_ptr underlying_;
};

}  // namespace korvala::media
