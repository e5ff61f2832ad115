#include "korvala/keying/VideoDecoder.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "korvala/media/MediaError.hpp"

namespace korvala::keying {
namespace {

// The decoder runs on the thread that reads ahead, off the keying thread's path, and a sign clip
// decodes there several times faster than it keys, even at 1080p. Frame threads would each hold
// frames of their own in flight (some 5 MB at 720p for a second thread) and gain nothing.
constexpr int kDecoderThreads = 1;
// A run read once to be kept (the source frames for a held key's steps back, decoded from the
// key frame before them) waits for the decoder alone, while the machine may be busy: frame
// threads take it on cores the keyer leaves, a few frames in flight, for a short while.
constexpr int kRunDecoderThreads = 4;

}  // namespace

/// The thread that reads one frame ahead, and what it read. The reader is the thread's from
/// `start` until the read has finished; the decoder uses it again only after `wait` or `take`.
class VideoDecoder::Ahead {
  public:
    explicit Ahead(media::ClipReader& reader) : reader_(reader) {}

    ~Ahead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    /// Whether a frame is being read, or has been and is not yet taken.
    bool active() const noexcept { return active_; }

    /// Starts reading the next frame.
    void start() {
        {
            std::lock_guard lock(mutex_);
            reading_ = true;
        }
        active_ = true;
        if (thread_.joinable())
            changed_.notify_all();
        else
            thread_ = std::thread([this] { run(); });
    }

    /// Waits until the frame being read is there.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !reading_; });
    }

    /// After `wait`: the time of the frame read, when one was.
    std::optional<double> heldTime() const {
        return frame_ ? std::optional(frame_->time) : std::nullopt;
    }

    /// The frame read (nothing at the end); rethrows what stopped the read.
    std::optional<DecodedFrame> take() {
        wait();
        active_ = false;
        std::optional<DecodedFrame> frame = std::exchange(frame_, std::nullopt);
        if (std::exception_ptr error = std::exchange(error_, nullptr))
            std::rethrow_exception(error);
        return frame;
    }

    /// Lets go of what was read, a failure included.
    void drop() {
        wait();
        active_ = false;
        frame_.reset();
        error_ = nullptr;
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return reading_ || stopping_; });
            if (stopping_)
                return;
            lock.unlock();
            std::optional<DecodedFrame> frame;
            std::exception_ptr error;
            try {
                frame = reader_.next();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            frame_ = std::move(frame);
            error_ = error;
            reading_ = false;
            changed_.notify_all();
        }
    }

    media::ClipReader& reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reading_ = false;   // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    // Written by the thread while reading_, read by the decoder once it is not.
    std::optional<DecodedFrame> frame_;
    std::exception_ptr error_;
    bool active_ = false;  // the decoder's own
    std::thread thread_;
};

VideoDecoder::VideoDecoder(const std::filesystem::path& file, media::ClipContainers containers,
                           Reading reading) {
    media::ClipReaderOptions options;
    options.containers = containers;
    options.decoderThreads =
        reading == Reading::runOnRequest ? kRunDecoderThreads : kDecoderThreads;
    try {
        reader_ =
            std::make_unique<media::ClipReader>(std::filesystem::absolute(file).string(), options);
    } catch (const std::exception& e) {
        throw VideoFileError("The video " + file.string() + " cannot be opened: " + e.what());
    }
    if (reading == Reading::ahead)
        ahead_ = std::make_unique<Ahead>(*reader_);
}

VideoDecoder::~VideoDecoder() = default;

const VideoInfo& VideoDecoder::info() const noexcept {
    return reader_->info();
}

std::optional<DecodedFrame> VideoDecoder::next() {
    try {
        std::optional<DecodedFrame> frame =
            ahead_ && ahead_->active() ? ahead_->take() : reader_->next();
        // The frame after it is decoded while the caller works on this one.
        if (frame && ahead_)
            ahead_->start();
        return frame;
    } catch (const std::exception& e) {
        throw VideoFileError(std::string("The video cannot be decoded: ") + e.what());
    }
}

std::optional<media::DecodedClipFrame> VideoDecoder::nextDecoded() {
    try {
        if (ahead_ && ahead_->active()) {
            // Read ahead, and so converted already.
            auto frame = ahead_->take();
            if (!frame)
                return std::nullopt;
            return media::DecodedClipFrame{frame->time, media::VideoFrame(std::move(frame->image))};
        }
        return reader_->nextDecoded();
    } catch (const std::exception& e) {
        throw VideoFileError(std::string("The video cannot be decoded: ") + e.what());
    }
}

void VideoDecoder::keepDecoded(bool keep) {
    if (ahead_ && ahead_->active())
        ahead_->wait();
    reader_->keepDecoded(keep);
}

bool VideoDecoder::seek(double seconds, std::optional<double> keepFrom) {
    try {
        if (ahead_ && ahead_->active())
            ahead_->wait();
        const bool sought = reader_->seek(seconds, keepFrom);
        // A reader that could not be sought reads on from where it stood: the frame read ahead
        // is still the next.
        if (sought && ahead_ && ahead_->active())
            ahead_->drop();
        return sought;
    } catch (const std::exception& e) {
        throw VideoFileError(std::string("The video cannot be sought: ") + e.what());
    }
}

void VideoDecoder::fitWithin(std::optional<media::FrameSize> box) {
    try {
        std::optional<double> held;
        if (ahead_ && ahead_->active()) {
            ahead_->wait();
            held = ahead_->heldTime();
        }
        reader_->fitWithin(box);
        // The frame read ahead was converted at the old size: it is read again at the new one,
        // unless the clip cannot be sought back to it.
        if (held && reader_->seek(*held))
            ahead_->drop();
    } catch (const std::exception& e) {
        throw VideoFileError(std::string("The video cannot be sought: ") + e.what());
    }
}

VideoInfo VideoDecoder::probe(const std::filesystem::path& file, media::ClipContainers containers) {
    return VideoDecoder(file, containers, Reading::onRequest).info();
}

std::optional<platform::Image> posterFrame(const std::filesystem::path& file, double at,
                                           double tolerance) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (error)
        return std::nullopt;
    try {
        media::ClipReader reader(absolute.string());
        auto frame = reader.frameNear(at, tolerance);
        if (!frame)
            return std::nullopt;
        return std::move(frame->image);
    } catch (const media::MediaError&) {
        return std::nullopt;
    }
}

}  // namespace korvala::keying
