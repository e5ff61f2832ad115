#pragma once
// Checks that a clip (a local file, a file:// URL, or an http/https URL) can be played:
// it opens and probes the clip with FFmpeg and decodes its first video frame.
#include <chrono>

#include "korvala/media/ClipReader.hpp"
#include "korvala/media/SignMediaLoading.hpp"

namespace korvala::media {

class StreamingMediaLoader final : public SignMediaLoading {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(20)};

    /// `timeout` bounds the whole check of a network clip (connecting and reading).
    explicit StreamingMediaLoader(std::chrono::milliseconds timeout = defaultTimeout)
        : reading_(ClipReaderOptions::within(timeout)) {}
    /// `reading` says how clips are opened (its timeout bounds each check).
    explicit StreamingMediaLoader(const ClipReaderOptions& reading) : reading_(reading) {}

    /// Throws `SignMediaError`, never another error type: `unplayable("The clip could not be
    /// read.")` for a clip that opens but cannot be played, `offline` or `unplayable(<reason>)`
    /// for a clip that cannot be opened.
    void prepare(const std::string& url) const override;

  private:
    ClipReaderOptions reading_;
};

}  // namespace korvala::media
