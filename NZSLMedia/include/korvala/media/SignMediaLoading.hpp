#pragma once
// A media loader makes sure the clip at a URL can be played before a video view plays it.
#include <string>

namespace korvala::media {

class SignMediaLoading {
  public:
    virtual ~SignMediaLoading() = default;
    /// Returns when the clip is playable; throws `SignMediaError` otherwise.
    virtual void prepare(const std::string& url) const = 0;
};

}  // namespace korvala::media
