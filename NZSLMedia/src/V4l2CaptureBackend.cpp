/*
 * Previews and records a Video4Linux camera. startRunning launches a worker thread that opens the
 * device through FFmpeg, decodes its frames, publishes each as the preview and hands it to the
 * recording, if one is on. startRecording and stopRecording merely set fields under the mutex, and
 * the worker acts on them at its next frame, so a recording's outcome handler runs on the worker
 * thread. The order of calls is configure, startRunning, startRecording, stopRecording,
 * stopRunning.
 */
#include "korvala/media/V4l2CaptureBackend.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>

extern "C" {
#include <libavdevice/version.h>
#include <libavutil/macros.h>
}

#include "FFmpegSupport.hpp"
#include "H264ClipWriter.hpp"
#include "korvala/media/SignRecordingError.hpp"
#include "korvala/platform/Log.hpp"

namespace fs = std::filesystem;

namespace korvala::media {

namespace {

// libavdevice maps libavfilter and some sixty libraries behind it (sound servers, speech
// voices, Vulkan, SDL), about 14 MB resident in a process that loads them at its start. Only a
// camera session reads through it, so it is loaded when the first one opens, and stays: its
// inputs are then registered with libavformat.
bool cameraInputsRegistered() {
    // Runs once, even if several threads arrive together. A failure is remembered as well, so a
    // library installed later is not noticed until the program restarts.
    static const bool registered = [] {
        // The major version comes from the headers this was built with, so the library loaded
        // matches them: major version 60 asks for libavdevice.so.60.
        constexpr const char* kLibrary = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
        void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            platform::log::warning("korvala.video", std::string("the cameras cannot be read: ") +
                                                        (why ? why : kLibrary));
            return false;
        }
        using RegisterAll = void (*)();
        auto registerAll = reinterpret_cast<RegisterAll>(::dlsym(library, "avdevice_register_all"));
        if (registerAll == nullptr) {
            platform::log::warning("korvala.video", std::string("the cameras cannot be read: ") +
                                                        kLibrary + " has no avdevice_register_all");
            return false;
        }
        registerAll();
        return true;
    }();
    return registered;
}

// Holds the newest frame and nothing older: set replaces it, and readers get nullopt before the
// first one. Its mutex is separate from Shared's, so a preview reader does not wait while record
// encodes a frame under the other.
class LatestFrame final : public PreviewSession {
  public:
    std::optional<platform::Image> latestFrame() const override {
        std::lock_guard lock(mutex_);
        return frame_;
    }
    void set(platform::Image image) {
        std::lock_guard lock(mutex_);
        frame_ = std::move(image);
    }

  private:
    mutable std::mutex mutex_;
    std::optional<platform::Image> frame_;
};

// The code packs its letters lowest byte first: 0x56595559 gives 59, 55, 59, 56, which reads
// "YUYV". Padding spaces are cut, so a three-letter code comes out with three letters.
std::string fourcc(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Expects codes as fourcc writes them. A null result is no error: run then leaves input_format
// unset and FFmpeg picks the format.
const char* ffmpegInputFormat(const std::string& code) {
    if (code == "YUYV")
        return "yuyv422";
    if (code == "MJPG")
        return "mjpeg";
    if (code == "H264")
        return "h264";
    if (code == "NV12")
        return "nv12";
    if (code == "YU12")
        return "yuv420p";
    if (code == "RGB3")
        return "rgb24";
    return nullptr;
}

// Repeats a call that a signal interrupted; other failures go back to the caller with errno set.
int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Owns one descriptor and closes it at the end of its scope; fd stays negative if the open failed,
// which callers must test. Do not copy it, or two objects would close the same descriptor.
struct Fd {
    int fd = -1;
    explicit Fd(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

// State used by both the backend and its worker. The worker holds its own reference, so this
// outlives the backend when the destructor has to detach the thread. The mutex guards the settings
// and the recording fields; running is atomic because the frame loop and FFmpeg's interrupt
// callback read it without the lock.
struct V4l2CaptureBackend::Shared {
    std::mutex mutex;
    std::optional<CaptureDevice> device;
    std::optional<CaptureFormat> format;
    MovieOutputSettings output;
    std::thread thread;
    std::atomic<bool> running{false};
    // The same object serves all sessions of this backend, so a pointer from session() stays good
    // across a stop and restart.
    std::shared_ptr<LatestFrame> preview = std::make_shared<LatestFrame>();

    bool recording = false;
    // A request, not the end itself: the worker sees it at the next frame and closes the clip.
    bool stopAsked = false;
    fs::path file;
    OutcomeHandler handler;
    // Empty until the first frame arrives, because the clip takes its size from that frame.
    std::unique_ptr<detail::H264ClipWriter> writer;
    std::int64_t frames = 0;

    // Closes the clip and reports the outcome once per recording. With none running it does
    // nothing, which lets run call it at the end without checking. It takes the mutex itself, so
    // call it with the lock free.
    void endRecording(bool finished, std::string why) {
        OutcomeHandler handler;
        RecordingOutcome outcome;
        {
            std::lock_guard lock(mutex);
            if (!recording)
                return;
            if (writer) {
                try {
                    // A failure to close turns a good ending into a failed one, but an ending that
                    // had already failed keeps its first reason.
                    writer->finish();
                } catch (const std::exception& e) {
                    if (finished)
                        why = e.what();
                    finished = false;
                }
                writer.reset();
            } else if (finished) {
                // Stopped before a first frame came: no writer was made, so success cannot be
                // reported.
                finished = false;
                why = "no frame was recorded";
            }
            outcome = RecordingOutcome{file, finished, finished ? std::string() : why};
            // The handler is moved out and the fields are reset before it runs, so it may call
            // startRecording from within without this call wiping the new recording.
            handler = std::move(this->handler);
            recording = false;
            stopAsked = false;
            frames = 0;
        }
        if (handler)
            handler(outcome);  // called without the lock
    }

    // Adds one frame to the running recording. What to do next is noted under the lock and carried
    // out after it, because endRecording locks the same mutex and would deadlock. A frame that
    // arrives after a stop request is not written.
    void record(const platform::Image& image, double framesPerSecond) {
        bool limitReached = false;
        bool stop = false;
        std::string failure;
        {
            std::lock_guard lock(mutex);
            if (!recording)
                return;
            stop = stopAsked;
            if (!stop) {
                try {
                    if (!writer) {
                        detail::ClipSettings settings;
                        // Clearing the lowest bit makes the size even, as video with halved colour
                        // planes needs: 641 becomes 640.
                        settings.width = image.width & ~1;
                        settings.height = image.height & ~1;
                        // Rounds to the nearest whole rate and allows no less than 1: 29.97
                        // becomes 30, and 0.3 becomes 1.
                        settings.framesPerSecond =
                            std::max(1, static_cast<int>(framesPerSecond + 0.5));
                        settings.container = "mov";
                        settings.sourceFormat = AV_PIX_FMT_RGBA;
                        settings.preset = "veryfast";
                        writer = std::make_unique<detail::H264ClipWriter>(file, settings);
                    }
                    writer->writeFrame(image.pixels->data(), image.stride);
                    ++frames;
                    // Length is counted in frames, not by the clock: 450 frames at 30 per second
                    // make 15 seconds, even if the camera delivered them more slowly.
                    double seconds = static_cast<double>(frames) / std::max(1.0, framesPerSecond);
                    std::error_code ec;
                    auto bytes = fs::file_size(file, ec);
                    // A limit of 0 or less is switched off, and the size limit is passed over when
                    // the file cannot be measured. The frame that reaches a limit is already in
                    // the clip.
                    limitReached =
                        (output.maximumDuration.count() > 0 &&
                         seconds >= static_cast<double>(output.maximumDuration.count())) ||
                        (output.maximumBytes > 0 && !ec &&
                         static_cast<std::int64_t>(bytes) >= output.maximumBytes);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
        }
        if (!failure.empty()) {
            endRecording(false, failure);
        } else if (stop || limitReached) {
            // Reaching a limit counts as a normal ending, just like a requested stop.
            endRecording(true, {});
        }
    }

    // The worker's whole life. opened must be settled exactly once before the frame loop, with a
    // value or an exception, because startRunning blocks on it.
    void run(std::promise<void> opened) {
        const AVInputFormat* input =
            cameraInputsRegistered() ? av_find_input_format("video4linux2") : nullptr;
        AVFormatContext* context = nullptr;
        CaptureDevice camera;
        std::optional<CaptureFormat> chosen;
        {
            std::lock_guard lock(mutex);
            // Copied so that the slow opening below runs without the lock. The device is known to
            // be set, as startRunning checks it first.
            camera = *device;
            chosen = format;
        }
        AVDictionary* options = nullptr;
        if (chosen) {
            av_dict_set(
                &options, "video_size",
                (std::to_string(chosen->width) + "x" + std::to_string(chosen->height)).c_str(), 0);
            if (const char* name = ffmpegInputFormat(chosen->pixelFormat)) {
                av_dict_set(&options, "input_format", name, 0);
            }
        } else {
            av_dict_set(&options, "video_size", "640x480", 0);
        }
        // A stalled camera must not hold up stopping the session.
        context = avformat_alloc_context();
        if (context) {
            context->interrupt_callback.callback = [](void* opaque) -> int {
                return static_cast<Shared*>(opaque)->running ? 0 : 1;
            };
            // A plain pointer is enough: the thread's lambda holds a reference to this object for
            // as long as run lasts.
            context->interrupt_callback.opaque = this;
        }
        int rc = input && context
                     ? avformat_open_input(&context, camera.identifier.c_str(), input, &options)
                     : AVERROR_DEMUXER_NOT_FOUND;
        av_dict_free(&options);
        if (rc < 0) {
            // avformat_open_input frees the context itself when it fails, so it is freed by hand
            // only when there was no input format and the open was not tried.
            if (!input && context)
                avformat_free_context(context);
            // Cleared before the exception is passed on, so that a caller who catches it and calls
            // startRunning again is not taken to be running already.
            running = false;
            opened.set_exception(std::make_exception_ptr(
                SignRecordingError::failed("the camera could not be added")));
            return;
        }
        // Closes the camera on whichever path run returns by.
        std::unique_ptr<AVFormatContext, detail::FormatContextCloser> owner(context);
        AVStream* stream = context->nb_streams > 0 ? context->streams[0] : nullptr;
        const AVCodec* codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
        detail::CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
            avcodec_open2(decoder.get(), codec, nullptr) < 0) {
            running = false;
            opened.set_exception(std::make_exception_ptr(
                SignRecordingError::failed("the camera could not be added")));
            return;
        }
        // Prefers the average rate, then the stream's base rate, then 30. record uses the result
        // both for the clip's rate and for counting its length.
        double rate = stream->avg_frame_rate.num > 0
                          ? av_q2d(stream->avg_frame_rate)
                          : (stream->r_frame_rate.num > 0 ? av_q2d(stream->r_frame_rate) : 30.0);
        // startRunning returns from here on, so later errors can reach the caller only through a
        // recording's outcome.
        opened.set_value();

        auto packet = detail::makePacket();
        auto frame = detail::makeFrame();
        while (running) {
            rc = av_read_frame(context, packet.get());
            if (rc == AVERROR(EAGAIN)) {
                // No frame is ready yet; the short sleep keeps the loop from using a whole
                // processor core.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (rc < 0) {
                // A read error ends the session, not just the recording: the loop stops and
                // running is cleared below.
                endRecording(false, detail::averrorText(rc));
                break;
            }
            rc = avcodec_send_packet(decoder.get(), packet.get());
            // The packet is reused for the next read, so its data is released whether or not the
            // decoder took it.
            av_packet_unref(packet.get());
            // One packet the decoder refuses, such as a damaged picture, is skipped and the
            // session goes on.
            if (rc < 0)
                continue;
            // A packet may give no frame or several, so the decoder is emptied before the next
            // read.
            while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                try {
                    platform::Image image = detail::toUprightImage(*frame, 0, false);
                    preview->set(image);
                    record(image, rate);
                } catch (const std::exception& e) {
                    // Fails the recording but keeps the session going, so the preview carries on
                    // with the next frame.
                    endRecording(false, e.what());
                }
            }
        }
        // The session stopped: a recording still running ends with what it has.
        endRecording(true, {});
        running = false;
    }
};

V4l2CaptureBackend::V4l2CaptureBackend(fs::path deviceFolder)
    : deviceFolder_(std::move(deviceFolder)), shared_(std::make_shared<Shared>()) {}

V4l2CaptureBackend::~V4l2CaptureBackend() {
    shared_->running = false;
    if (shared_->thread.joinable()) {
        // A thread cannot join itself. This happens when an outcome handler drops the last
        // reference to the backend.
        if (shared_->thread.get_id() == std::this_thread::get_id()) {
            shared_->thread.detach();  // released from its own outcome call: it ends by itself
        } else {
            shared_->thread.join();
        }
    }
}

// Lists the capture devices named "video" plus a number, in number order. Nodes that cannot be
// opened for other reasons than permission, or that do not answer the query, are left out.
std::vector<CaptureDevice> V4l2CaptureBackend::devices() {
    std::vector<std::pair<int, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(deviceFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("video", 0) != 0 || name.size() == 5)
            continue;
        if (!std::all_of(name.begin() + 5, name.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        found.emplace_back(std::stoi(name.substr(5)), it->path());
    }
    // Sorts by number first, so video2 comes before video10, which sorting by name would reverse.
    std::sort(found.begin(), found.end());
    std::vector<CaptureDevice> devices;
    for (const auto& [number, path] : found) {
        Fd device(path.string());
        if (device.fd < 0) {
            // A camera we may not open still counts as present: its permission says the rest.
            if (errno == EACCES || errno == EPERM)
                devices.push_back({path.string(), path.filename().string()});
            continue;
        }
        v4l2_capability capability{};
        if (xioctl(device.fd, VIDIOC_QUERYCAP, &capability) < 0)
            continue;
        // capabilities describes the whole device, while device_caps describes this one node. A
        // camera can have extra nodes, for metadata for example, that share the device but deliver
        // no pictures.
        std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                 ? capability.device_caps
                                 : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        devices.push_back({path.string(), reinterpret_cast<const char*>(capability.card)});
    }
    return devices;
}

// Opens the device briefly to find out. Only a refusal for lack of permission counts as denied;
// other failures, such as an unplugged camera, pass here and show up when run opens it.
CameraAccess V4l2CaptureBackend::access(const CaptureDevice& device) {
    Fd fd(device.identifier);
    if (fd.fd < 0 && (errno == EACCES || errno == EPERM))
        return CameraAccess::denied;
    return CameraAccess::authorised;
}

std::vector<CaptureFormat> V4l2CaptureBackend::formats(const CaptureDevice& device) {
    std::vector<CaptureFormat> formats;
    Fd fd(device.identifier);
    if (fd.fd < 0)
        return formats;
    // The driver gives no count, so the index rises until the call fails, which marks the end; the
    // sizes below work the same way.
    for (std::uint32_t i = 0;; ++i) {
        v4l2_fmtdesc description{};
        description.index = i;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd.fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        std::string code = fourcc(description.pixelformat);
        for (std::uint32_t j = 0;; ++j) {
            v4l2_frmsizeenum size{};
            size.index = j;
            size.pixel_format = description.pixelformat;
            if (xioctl(fd.fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                formats.push_back({static_cast<int>(size.discrete.width),
                                   static_cast<int>(size.discrete.height), code, 0});
            } else {
                // The driver described a range instead of single sizes, so its largest size stands
                // for it, and one answer covers the range.
                formats.push_back({static_cast<int>(size.stepwise.max_width),
                                   static_cast<int>(size.stepwise.max_height), code, 0});
                break;
            }
        }
    }
    return formats;
}

// Stores the choice for the next session. A worker already running keeps the device and format it
// copied at its start, but the new output limits apply from its next frame because record reads
// them each time.
void V4l2CaptureBackend::configure(const CaptureDevice& device,
                                   const std::optional<CaptureFormat>& format,
                                   const MovieOutputSettings& output) {
    if (access(device) != CameraAccess::authorised) {
        throw SignRecordingError::failed("the camera could not be added");
    }
    std::lock_guard lock(shared_->mutex);
    shared_->device = device;
    shared_->format = format;
    shared_->output = output;
}

void V4l2CaptureBackend::startRunning() {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->device)
            throw SignRecordingError::failed("the camera is not open");
    }
    if (shared_->running)
        return;
    // A worker that ended by itself, after a read error for instance, still has to be joined:
    // assigning over a joinable std::thread ends the program.
    if (shared_->thread.joinable())
        shared_->thread.join();
    std::promise<void> opened;
    auto result = opened.get_future();
    // Set before the thread starts, since the interrupt callback would otherwise abort the opening
    // at once.
    shared_->running = true;
    shared_->thread = std::thread([shared = shared_, opened = std::move(opened)]() mutable {
        shared->run(std::move(opened));
    });
    // Waits until the camera is open, or rethrows the error that run passed on.
    result.get();
}

// Returns once the worker has ended, except when called from an outcome handler on the worker
// itself: then it clears the flag and the loop ends after the handler returns.
void V4l2CaptureBackend::stopRunning() {
    shared_->running = false;
    if (shared_->thread.joinable() && shared_->thread.get_id() != std::this_thread::get_id()) {
        shared_->thread.join();
    }
}

std::shared_ptr<PreviewSession> V4l2CaptureBackend::session() {
    return shared_->preview;
}

// Stays true after stopRecording until the worker has closed the clip.
bool V4l2CaptureBackend::isRecording() {
    std::lock_guard lock(shared_->mutex);
    return shared_->recording;
}

void V4l2CaptureBackend::startRecording(const fs::path& file, OutcomeHandler onOutcome) {
    if (!shared_->running) {
        // Reported from another thread so that the handler does not run inside this call, just as
        // for an outcome from the worker.
        std::thread([file, onOutcome] {
            onOutcome(RecordingOutcome{file, false, "the camera is not running"});
        }).detach();
        return;
    }
    std::lock_guard lock(shared_->mutex);
    // No file is made yet; record creates it with the first frame that follows.
    shared_->recording = true;
    shared_->stopAsked = false;
    shared_->file = file;
    shared_->handler = std::move(onOutcome);
    shared_->frames = 0;
}

// Returns at once. The clip is complete when the handler gets its outcome, not when this call
// ends.
void V4l2CaptureBackend::stopRecording() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->recording)
        shared_->stopAsked = true;
}

}  // namespace korvala::media
