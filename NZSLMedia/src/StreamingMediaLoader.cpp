#include "korvala/media/StreamingMediaLoader.hpp"

#include <optional>

#include "FFmpegSupport.hpp"
#include "korvala/media/SignMediaError.hpp"

namespace korvala::media {

namespace {
const char* const kUnreadable = "The clip could not be read.";
}

void StreamingMediaLoader::prepare(const std::string& url) const {
    try {
        std::optional<ClipReader> clip;
        try {
            clip.emplace(url, reading_);
        } catch (const MediaError& e) {
            // A clip that opens as no container we read, or with no decodable video, is not
            // playable; failing to reach it is a failed load, sorted below.
            if (!e.underlying() && detail::isContentError(e.code())) {
                throw SignMediaError::unplayable(kUnreadable);
            }
            throw;
        }
        std::optional<ClipFrame> frame;
        try {
            frame = clip->next();
        } catch (const MediaError& e) {
            if (!e.underlying())
                throw SignMediaError::unplayable(kUnreadable);
            throw;
        }
        if (!frame)
            throw SignMediaError::unplayable(kUnreadable);
    } catch (const SignMediaError&) {
        throw;
    } catch (const std::exception& e) {
        throw SignMediaError::from(e);
    } catch (...) {
        throw SignMediaError::unplayable(kUnreadable);
    }
}

}  // namespace korvala::media
