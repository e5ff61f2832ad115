/*
 * Drives one camera backend and turns its asynchronous recording outcomes into a blocking
 * `finish()`. The state sits in a shared core under one mutex. `prepare()` picks a format,
 * configures the backend once and starts it; `startRecording()` gives the backend a handler, which
 * builds a clip or an error and passes it to the waiting `finish()`, or keeps it until one comes.
 * `tearDown()` fails that wait and stops the camera but leaves it configured, so a later
 * `prepare()` only has to start it again.
 */
#include "korvala/media/CameraRecorder.hpp"

#include "FFmpegSupport.hpp"
#include "SerialQueue.hpp"
#include "korvala/media/CaptureMirroring.hpp"
#include "korvala/media/SignRecordingError.hpp"
#include "korvala/media/V4l2CaptureBackend.hpp"
#include "korvala/platform/Files.hpp"

namespace korvala::media {

namespace {
const char* const kReplaced = "another finish took over";
}

// State shared with the backend's outcome handler, which holds it weakly: an outcome arriving
// after the core is gone is dropped.
struct CameraRecorder::Core {
    // One per waiting `finish()`, owned jointly by that call and `pending`, so the result survives
    // `pending` being cleared or replaced.
    struct Waiter {
        bool done = false;
        std::optional<CaptureClip> clip;
        std::exception_ptr error;
    };
    struct Result {
        std::optional<CaptureClip> clip;
        std::exception_ptr error;
    };

    std::shared_ptr<CaptureBackend> backend;
    std::mutex mutex;
    std::condition_variable changed;
    std::mutex prepareMutex;  // one preparation at a time
    bool isConfigured = false;
    bool hasRotation = false;
    std::optional<std::chrono::steady_clock::time_point> startedAt;
    std::filesystem::path recordingFile;
    std::shared_ptr<Waiter> pending;
    std::optional<Result> early;              // an outcome that arrived before its finish()
    std::set<std::filesystem::path> discard;  // recordings torn down mid-way
    std::weak_ptr<PreviewConnection> previewConnection;
    detail::SerialQueue queue{
        "nz.korvala.capture"};  // last member: joined first, while the rest still stands

    // All waiters sleep on the same `changed`, hence `notify_all`: each thread wakes, tests its
    // own `done` and sleeps again if the result was not for it.
    void complete(const std::shared_ptr<Waiter>& waiter, Result result) {
        // With the lock held.
        waiter->clip = std::move(result.clip);
        waiter->error = result.error;
        waiter->done = true;
        changed.notify_all();
    }

    // Until the first `prepare()` sets `hasRotation` this does nothing, so a preview attached
    // earlier is only remembered and gets its angle from `prepare()`. File and preview receive the
    // same angle.
    void applyRotation() {
        // With the lock held.
        if (!hasRotation)
            return;
        double angle = backend->horizonLevelCaptureAngle();
        backend->setOutputRotationAngle(angle);
        if (auto connection = previewConnection.lock())
            connection->videoRotationAngle = angle;
    }

    // Takes the mutex twice, first to claim the recording's state and then to hand over the
    // result. The file is probed in between, unlocked, so other calls need not wait for that.
    static void deliver(const std::weak_ptr<Core>& weak, const RecordingOutcome& outcome) {
        auto core = weak.lock();
        if (!core)
            return;
        std::optional<std::chrono::steady_clock::time_point> startedAt;
        {
            std::lock_guard lock(core->mutex);
            // `tearDown()` has already failed any waiting `finish()`, so nothing is reported here.
            // Erasing the entry means a later recording into the same path is kept.
            if (core->discard.erase(outcome.file) > 0) {
                platform::files::removeQuietly(outcome.file);
                return;
            }
            startedAt = core->startedAt;
            core->startedAt.reset();
        }
        Result result;
        if (outcome.finished) {
            try {
                auto duration = detail::probeDuration(outcome.file);
                // A file that reports no length gets the wall-clock time since `startRecording()`:
                // started at 10.0 s and reaching this point at 14.2 s, the clip counts as 4.2 s.
                if (duration.count() == 0 && startedAt) {
                    duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - *startedAt);
                }
                result.clip = CaptureClip(outcome.file, duration);
            } catch (const std::exception& e) {
                platform::files::removeQuietly(outcome.file);
                result.error = std::make_exception_ptr(SignRecordingError::failed(e.what()));
            }
        } else {
            platform::files::removeQuietly(outcome.file);
            result.error =
                std::make_exception_ptr(SignRecordingError::failed(outcome.errorDescription));
        }
        std::lock_guard lock(core->mutex);
        if (core->pending) {
            auto waiter = std::move(core->pending);
            core->pending.reset();
            core->complete(waiter, std::move(result));
        } else {
            core->early = std::move(result);
        }
    }
};

CameraRecorder::CameraRecorder(RecordingPolicy policy)
    : CameraRecorder(std::move(policy), std::make_shared<V4l2CaptureBackend>()) {}

CameraRecorder::CameraRecorder(RecordingPolicy policy, std::shared_ptr<CaptureBackend> backend)
    : policy_(std::move(policy)), core_(std::make_shared<Core>()) {
    core_->backend = std::move(backend);
}

CameraRecorder::~CameraRecorder() {
    tearDown();
}

// Returns the format with the largest area among those of the right shape and within the maximum
// width, or nothing if none qualifies. With a maximum width of 1280 and all shapes accepted,
// 1920x1080 is skipped and 1280x720 (921,600 pixels) beats 640x360 (230,400).
std::optional<CaptureFormat> CameraRecorder::chooseFormat(const std::vector<CaptureFormat>& formats,
                                                          const RecordingPolicy& policy) {
    std::optional<CaptureFormat> chosen;
    long long bestArea = -1;
    for (const auto& format : formats) {
        if (format.height <= 0 || !policy.isRightShape(format.width, format.height) ||
            format.width > policy.maximumWidth) {
            continue;
        }
        long long area = static_cast<long long>(format.width) * format.height;
        // Strictly greater, so of two formats with equal area the one listed first stays.
        if (area > bestArea) {
            bestArea = area;
            chosen = format;
        }
    }
    return chosen;
}

namespace {

// Judges by the first device listed, the same one `prepare()` opens.
SignRecordingAuthorisation stateOf(CaptureBackend& backend) {
    auto devices = backend.devices();
    if (devices.empty())
        return SignRecordingAuthorisation::noCamera;
    switch (backend.access(devices.front())) {
        case CameraAccess::notDetermined:
            return SignRecordingAuthorisation::notAsked;
        case CameraAccess::restricted:
            return SignRecordingAuthorisation::restricted;
        case CameraAccess::denied:
            return SignRecordingAuthorisation::denied;
        case CameraAccess::authorised:
            return SignRecordingAuthorisation::allowed;
    }
    return SignRecordingAuthorisation::denied;
}

}  // namespace

SignRecordingAuthorisation CameraRecorder::authorisation() const {
    return stateOf(*core_->backend);
}

std::shared_ptr<PreviewSession> CameraRecorder::previewSession() const {
    std::lock_guard lock(core_->mutex);
    return core_->isConfigured ? core_->backend->session() : nullptr;
}

// Asks only while the answer is undetermined, then reads the state afresh, so the result reflects
// what the backend now reports.
SignRecordingAuthorisation CameraRecorder::requestAccess() {
    auto& backend = *core_->backend;
    auto devices = backend.devices();
    if (!devices.empty() && backend.access(devices.front()) == CameraAccess::notDetermined) {
        backend.requestAccess(devices.front());
    }
    return stateOf(backend);
}

// `prepareMutex` is held throughout, so two callers cannot both find the camera unconfigured. The
// core's mutex is taken only for short steps and is free while the queue works.
void CameraRecorder::prepare() {
    std::lock_guard preparing(core_->prepareMutex);
    auto state = authorisation();
    // With no camera at this point the error is `notPermitted(noCamera)`; the `noCamera()` below
    // covers a device that disappears between the two listings.
    if (state != SignRecordingAuthorisation::allowed)
        throw SignRecordingError::notPermitted(state);
    auto& backend = *core_->backend;
    auto devices = backend.devices();
    if (devices.empty())
        throw SignRecordingError::noCamera();
    const CaptureDevice camera = devices.front();

    bool configured;
    {
        std::lock_guard lock(core_->mutex);
        configured = core_->isConfigured;
    }
    if (!configured) {
        auto format = chooseFormat(backend.formats(camera), policy_);
        MovieOutputSettings output;
        // The cast drops any fraction of a second: 2500 ms would become 2 s.
        output.maximumDuration =
            std::chrono::duration_cast<std::chrono::seconds>(policy_.maximumDuration);
        output.maximumBytes = policy_.maximumBytes;
        output.mirrored = CaptureMirroring::file;
        core_->queue.sync([&] { backend.configure(camera, format, output); });
        std::lock_guard lock(core_->mutex);
        core_->isConfigured = true;
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->hasRotation = true;
        core_->applyRotation();
    }
    // Goes through the same queue as the `stopRunning` posted by `tearDown()`, so an earlier stop
    // cannot overtake this start.
    core_->queue.sync([&] { backend.startRunning(); });
}

void CameraRecorder::startRecording(const std::filesystem::path& file) {
    std::lock_guard lock(core_->mutex);
    if (!core_->isConfigured)
        throw SignRecordingError::failed("the camera is not open");
    if (core_->backend->isRecording())
        throw SignRecordingError::failed("already recording");
    core_->applyRotation();
    // An outcome nobody collected belongs to the previous recording and must not be returned by
    // the next `finish()`.
    core_->early.reset();
    core_->startedAt = std::chrono::steady_clock::now();
    core_->recordingFile = file;
    std::weak_ptr<Core> weak = core_;
    // Called with the mutex held, and the handler locks that same mutex, so a backend must not
    // invoke it from inside this call.
    core_->backend->startRecording(
        file, [weak](const RecordingOutcome& outcome) { Core::deliver(weak, outcome); });
}

void CameraRecorder::stopRecording() {
    std::lock_guard lock(core_->mutex);
    if (core_->backend->isRecording())
        core_->backend->stopRecording();
}

// Returns at once if the outcome came first. It does not check that a recording is running:
// without one, it blocks until a later outcome, another `finish()` or `tearDown()`.
CaptureClip CameraRecorder::finish() {
    std::unique_lock lock(core_->mutex);
    if (core_->early) {
        auto result = std::move(*core_->early);
        core_->early.reset();
        if (result.error)
            std::rethrow_exception(result.error);
        return *result.clip;
    }
    // Only one call can wait; the older one throws and the newest receives the clip.
    if (core_->pending) {
        core_->complete(
            core_->pending,
            {std::nullopt, std::make_exception_ptr(SignRecordingError::failed(kReplaced))});
    }
    auto waiter = std::make_shared<Core::Waiter>();
    core_->pending = waiter;
    core_->changed.wait(lock, [&] { return waiter->done; });
    if (waiter->error)
        std::rethrow_exception(waiter->error);
    return *waiter->clip;
}

bool CameraRecorder::hasWaitingFinish() const {
    std::lock_guard lock(core_->mutex);
    return core_->pending != nullptr;
}

void CameraRecorder::attachPreview(const std::shared_ptr<PreviewConnection>& connection) {
    std::lock_guard lock(core_->mutex);
    core_->previewConnection = connection;
    core_->applyRotation();
}

void CameraRecorder::tearDown() {
    std::lock_guard lock(core_->mutex);
    if (core_->pending) {
        auto waiter = std::move(core_->pending);
        core_->pending.reset();
        core_->complete(
            waiter, {std::nullopt,
                     std::make_exception_ptr(SignRecordingError::failed("the camera was closed"))});
    }
    core_->early.reset();
    if (core_->backend->isRecording()) {
        // The half-made file goes when its outcome arrives.
        core_->discard.insert(core_->recordingFile);
        core_->backend->stopRecording();
    }
    if (core_->isConfigured) {
        // The task holds its own reference to the backend and does not need the recorder.
        auto backend = core_->backend;
        core_->queue.async([backend] { backend->stopRunning(); });
    }
    core_->previewConnection.reset();
}

}  // namespace korvala::media
