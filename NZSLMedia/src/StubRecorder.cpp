/*
 * Plays the part of a camera recorder without a camera: it tracks a recording's state under one
 * mutex and writes a short single-colour clip as the result. startRecording stores the path,
 * finish waits while the recording is on, and stopRecording or tearDown releases it. Each waiting
 * finish has a Waiter of its own, so a newer finish can fail an older one without waking itself.
 * The clip is written after the lock is let go.
 */
#include "korvala/media/StubRecorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "H264ClipWriter.hpp"
#include "korvala/platform/Files.hpp"

namespace korvala::media {

namespace {
const char* const kCouldNotWrite = "could not write a stub clip";
const char* const kReplaced = "another finish took over";
}  // namespace

StubRecorder::StubRecorder(SignRecordingAuthorisation authorisation,
                           std::optional<SignRecordingError> failure,
                           std::chrono::nanoseconds clipLength)
    : authorisation_(authorisation), failure_(std::move(failure)), clipLength_(clipLength) {}

SignRecordingAuthorisation StubRecorder::authorisation() const {
    std::lock_guard lock(mutex_);
    return authorisation_;
}
void StubRecorder::setAuthorisation(SignRecordingAuthorisation state) {
    std::lock_guard lock(mutex_);
    authorisation_ = state;
}
std::optional<SignRecordingError> StubRecorder::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}
void StubRecorder::setFailure(std::optional<SignRecordingError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}
std::chrono::nanoseconds StubRecorder::clipLength() const {
    std::lock_guard lock(mutex_);
    return clipLength_;
}
void StubRecorder::setClipLength(std::chrono::nanoseconds length) {
    std::lock_guard lock(mutex_);
    clipLength_ = length;
}
bool StubRecorder::wantsTurning() const {
    std::lock_guard lock(mutex_);
    return wantsTurning_;
}
void StubRecorder::setWantsTurning(bool wants) {
    std::lock_guard lock(mutex_);
    wantsTurning_ = wants;
}

// True from the moment a finish starts waiting until it is released, so another thread can tell
// when a stop will have something to release.
bool StubRecorder::hasWaitingFinish() const {
    std::lock_guard lock(mutex_);
    return waiting_ != nullptr;
}

// Behaves as if the user said yes when first asked: notAsked becomes allowed, while a state
// already settled, such as denied, is returned unchanged.
SignRecordingAuthorisation StubRecorder::requestAccess() {
    std::lock_guard lock(mutex_);
    if (authorisation_ == SignRecordingAuthorisation::notAsked) {
        authorisation_ = SignRecordingAuthorisation::allowed;
    }
    return authorisation_;
}

// Checks permission alone; a failure set through setFailure does not show until finish.
void StubRecorder::prepare() {
    std::lock_guard lock(mutex_);
    if (authorisation_ != SignRecordingAuthorisation::allowed) {
        throw SignRecordingError::notPermitted(authorisation_);
    }
}

void StubRecorder::startRecording(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    writing_ = file;
    isRecording_ = true;
}

// Call with mutex_ held. The waiting finish owns a second reference to its Waiter, so letting go
// of this one does not destroy the flag it is about to read.
void StubRecorder::releaseWaiter() {
    if (waiting_) {
        waiting_->released = true;
        waiting_.reset();
        changed_.notify_all();
    }
}

// The path stays set, so a finish that comes after the stop writes its clip at once instead of
// waiting.
void StubRecorder::stopRecording() {
    std::lock_guard lock(mutex_);
    isRecording_ = false;
    releaseWaiter();
}

void StubRecorder::tearDown() {
    std::lock_guard lock(mutex_);
    // A later finish now throws "nothing was recording". One already waiting took its own copy of
    // the path and still writes its clip.
    writing_.reset();
    isRecording_ = false;
    releaseWaiter();
}

// Blocks until the recording is stopped, then writes the clip and returns it with the reported
// length.
CaptureClip StubRecorder::finish() {
    std::filesystem::path url;
    {
        std::unique_lock lock(mutex_);
        // Looked at once, before waiting: a failure set while this call waits does not affect it.
        // failure_ stays set, so later calls fail too until setFailure clears it.
        if (failure_) {
            writing_.reset();
            isRecording_ = false;
            throw *failure_;
        }
        if (!writing_)
            throw SignRecordingError::failed("nothing was recording");
        // Copied before the wait because tearDown can clear writing_ meanwhile.
        url = *writing_;
        if (isRecording_) {
            if (waiting_) {
                // Only one finish waits at a time: the earlier one is failed, not left hanging.
                waiting_->replaced = true;
                waiting_->released = true;
                changed_.notify_all();
            }
            auto waiter = std::make_shared<Waiter>();
            waiting_ = waiter;
            // Waiting gives up the lock, which is what lets stopRecording in. The test on this
            // call's own Waiter guards against wake-ups meant for another finish.
            changed_.wait(lock, [&] { return waiter->released; });
            // Leaves writing_ alone, since the recording now belongs to the finish that took over.
            if (waiter->replaced)
                throw SignRecordingError::failed(kReplaced);
        }
        writing_.reset();
    }
    // The file always holds one second, whatever length the stub reports.
    writeAFlatColour(url, 1);
    // clipLength() locks mutex_ itself, so it must be called outside the block above; with the
    // lock still held it would deadlock.
    return CaptureClip(url, clipLength());
}

void StubRecorder::writeAFlatColour(const std::filesystem::path& file, std::int64_t seconds) {
    constexpr int kWidth = 320, kHeight = 240, kRate = 12;
    // Bounds seconds so that the frame count, seconds times 12, cannot overflow.
    if (seconds < 0 || seconds > std::numeric_limits<std::int64_t>::max() / kRate) {
        throw std::invalid_argument("a stub clip needs a number of seconds from 0 up");
    }
    // A file that cannot even be made is the caller's problem (a missing folder, no
    // permission) and passes through as it is; a failure while writing is the recorder's.
    struct CannotCreate {
        std::filesystem::filesystem_error error;
    };
    try {
        platform::files::replaceAtomically(file, [&](const std::filesystem::path& partial) {
            // Created and closed before the encoder opens it, so that a failure to create can be
            // told from a failure to write. Mode 0600 limits it to its owner.
            const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                throw CannotCreate{std::filesystem::filesystem_error(
                    "cannot create the stub clip", file,
                    std::error_code(errno, std::generic_category()))};
            }
            ::close(fd);
            detail::ClipSettings settings;
            settings.width = kWidth;
            settings.height = kHeight;
            settings.framesPerSecond = kRate;
            settings.container = "mov";
            settings.sourceFormat = AV_PIX_FMT_ARGB;
            detail::H264ClipWriter writer(partial, settings);
            const int stride = kWidth * 4;
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * kHeight);
            // Bytes run alpha, red, green, blue, to match AV_PIX_FMT_ARGB: fully opaque, then 4A
            // 6B 78. One buffer serves all frames, and one second makes 12 of them.
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = 0xFF;
                pixels[i + 1] = 0x4A;
                pixels[i + 2] = 0x6B;
                pixels[i + 3] = 0x78;
            }
            const std::int64_t frames = seconds * kRate;
            for (std::int64_t n = 0; n < frames; ++n)
                writer.writeFrame(pixels.data(), stride);
            writer.finish();
        });
    } catch (const CannotCreate& failure) {
        // The wrapper is no filesystem_error, so it slips past the last handler, which would have
        // replaced it with the general message. Here the caller gets the plain error back.
        throw failure.error;
    } catch (const MediaError&) {
        throw SignRecordingError::failed(kCouldNotWrite);
    } catch (const std::filesystem::filesystem_error&) {
        throw SignRecordingError::failed(kCouldNotWrite);
    }
}

}  // namespace korvala::media
