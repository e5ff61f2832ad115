#include "korvala/ui/practice/SignCaptureModel.hpp"

#include <unordered_map>

#include "korvala/media/SignRecordingError.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

using media::SignRecordingAuthorisation;
using media::SignRecordingError;

namespace {

// Which opening of the camera each recorder serves now. One recorder is shared by every
// section of the application, so a late result of an ended session may close the camera only
// while no newer session has opened it. Main thread only.
std::unordered_map<const media::SignRecording*, std::uint64_t>& claims() {
    static std::unordered_map<const media::SignRecording*, std::uint64_t> table;
    return table;
}
std::uint64_t nextClaim() {
    static std::uint64_t next = 0;
    return ++next;
}
bool stillClaimedBy(const media::SignRecording* recorder, std::uint64_t claim) {
    const auto found = claims().find(recorder);
    return found != claims().end() && found->second == claim;
}

const char* const stoppedWorking = "The camera stopped working. You can try again.";

}  // namespace

SignCaptureModel::JobRunner SignCaptureModel::runsOn(Worker& worker) {
    return [&worker](std::function<void()> job) { worker.run(std::move(job)); };
}

SignCaptureModel::SignCaptureModel(std::shared_ptr<media::SignRecording> recorder,
                                   media::RecordingPolicy policy, std::chrono::milliseconds tick,
                                   Executor& mainThread, JobRunner jobs, ClipRemover removeOrphan)
    : recorder_(std::move(recorder)),
      policy_(std::move(policy)),
      tick_(tick),
      mainThread_(mainThread),
      jobs_(std::move(jobs)),
      removeOrphan_(std::move(removeOrphan)),
      countdown_(mainThread),
      self_(std::make_shared<SignCaptureModel*>(this)) {}

SignCaptureModel::~SignCaptureModel() {
    *self_ = nullptr;
}

std::optional<media::CaptureClip> SignCaptureModel::clip() const {
    if (step_.kind != Step::Kind::recorded)
        return std::nullopt;
    return step_.clip;
}

bool SignCaptureModel::isBusy() const noexcept {
    return step_.kind != Step::Kind::idle && step_.kind != Step::Kind::failed;
}

void SignCaptureModel::setStep(Step step) {
    if (step == step_)
        return;
    step_ = std::move(step);
    emit stepChanged();
}

QString SignCaptureModel::message(SignRecordingAuthorisation authorisation) {
    switch (authorisation) {
        case SignRecordingAuthorisation::notAsked:
        case SignRecordingAuthorisation::allowed:
            return localised("The camera is not open.");
        case SignRecordingAuthorisation::denied:
            return localised(
                "Korvala cannot use the camera, so it cannot record you. You can turn "
                "it on in Settings.");
        case SignRecordingAuthorisation::restricted:
            return localised(
                "Camera use is switched off for this device, so recording is not available.");
        case SignRecordingAuthorisation::noCamera:
            return localised("This device has no camera, so recording is not available.");
    }
    return localised(stoppedWorking);
}

QString SignCaptureModel::message(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SignRecordingError& recording) {
        switch (recording.errorCase()) {
            case SignRecordingError::Case::notPermitted:
                return message(recording.authorisation());
            case SignRecordingError::Case::noCamera:
                return message(SignRecordingAuthorisation::noCamera);
            case SignRecordingError::Case::failed:
                break;
        }
    } catch (...) {
    }
    return localised(stoppedWorking);
}

void SignCaptureModel::begin() {
    if (step_.kind != Step::Kind::idle && step_.kind != Step::Kind::failed)
        return;
    setStep(Step::opening());
    const std::uint64_t session = session_;
    claim_ = nextClaim();
    claims()[recorder_.get()] = claim_;
    const std::uint64_t claim = claim_;

    struct Outcome {
        SignRecordingAuthorisation authorisation = SignRecordingAuthorisation::notAsked;
        bool prepared = false;
        std::exception_ptr error;
    };
    auto recorder = recorder_;
    const bool asks = recorder_->authorisation() == SignRecordingAuthorisation::notAsked;
    Executor* mainThread = &mainThread_;
    std::weak_ptr<SignCaptureModel*> self = self_;
    jobs_([recorder, asks, mainThread, self, session, claim] {
        auto outcome = std::make_shared<Outcome>();
        try {
            if (asks)
                recorder->requestAccess();  // its answer is read again below
            outcome->authorisation = recorder->authorisation();
            if (outcome->authorisation == SignRecordingAuthorisation::allowed) {
                recorder->prepare();
                outcome->prepared = true;
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        mainThread->post([recorder, self, session, claim, outcome] {
            const auto alive = self.lock();
            SignCaptureModel* model = alive ? *alive : nullptr;
            if (!model || !model->isCurrent(session)) {
                // The session ended while the camera was opening: close it again, unless a
                // newer session has opened it since.
                if (outcome->prepared && stillClaimedBy(recorder.get(), claim))
                    recorder->tearDown();
                return;
            }
            if (outcome->error) {
                model->setStep(Step::failed(message(outcome->error)));
            } else if (outcome->authorisation != SignRecordingAuthorisation::allowed) {
                model->setStep(Step::failed(message(outcome->authorisation)));
            } else {
                model->cameraOpen_ = true;
                model->setStep(Step::ready());
            }
        });
    });
}

void SignCaptureModel::countDownAndRecord(std::filesystem::path file) {
    // One task at a time: the step leaves `ready` before this returns.
    if (step_.kind != Step::Kind::ready || taskRunning_)
        return;
    taskRunning_ = true;
    counting_ = true;
    if (policy_.countdown < 1) {
        startRecording(std::move(file));
        return;
    }
    tickDown(policy_.countdown, std::move(file));
}

void SignCaptureModel::tickDown(int shown, std::filesystem::path file) {
    setStep(Step::countingDown(shown));
    countdown_.start(tick_, [this, shown, file = std::move(file)]() mutable {
        if (shown > 1)
            tickDown(shown - 1, std::move(file));
        else
            startRecording(std::move(file));
    });
}

void SignCaptureModel::startRecording(std::filesystem::path file) {
    const std::uint64_t session = session_;
    auto recorder = recorder_;
    auto removeOrphan = removeOrphan_;
    const std::uint64_t claim = claim_;
    Executor* mainThread = &mainThread_;
    std::weak_ptr<SignCaptureModel*> self = self_;
    jobs_([recorder, removeOrphan, mainThread, self, session, claim, file] {
        std::exception_ptr error;
        try {
            recorder->startRecording(file);
        } catch (...) {
            error = std::current_exception();
        }
        mainThread->post([recorder, removeOrphan, self, session, claim, file, error] {
            const auto alive = self.lock();
            SignCaptureModel* model = alive ? *alive : nullptr;
            if (!model || !model->isCurrent(session)) {
                // Started after the session ended: nobody wants this recording.
                if (!error && stillClaimedBy(recorder.get(), claim))
                    recorder->tearDown();
                if (removeOrphan)
                    removeOrphan(file);
                return;
            }
            if (error) {
                model->taskRunning_ = false;
                model->setStep(Step::failed(message(error)));
                return;
            }
            model->setStep(Step::recording());
            model->awaitClip(file);
        });
    });
}

void SignCaptureModel::awaitClip(std::filesystem::path file) {
    const std::uint64_t session = session_;
    auto recorder = recorder_;
    auto removeOrphan = removeOrphan_;
    Executor* mainThread = &mainThread_;
    std::weak_ptr<SignCaptureModel*> self = self_;
    jobs_([recorder, removeOrphan, mainThread, self, session, file] {
        auto clip = std::make_shared<std::optional<media::CaptureClip>>();
        std::exception_ptr error;
        try {
            *clip = recorder->finish();
        } catch (...) {
            error = std::current_exception();
        }
        mainThread->post([removeOrphan, self, session, file, clip, error] {
            const auto alive = self.lock();
            SignCaptureModel* model = alive ? *alive : nullptr;
            if (!model || !model->isCurrent(session)) {
                if (removeOrphan)
                    removeOrphan(*clip ? (*clip)->url : file);
                return;
            }
            model->taskRunning_ = false;
            if (*clip)
                model->setStep(Step::recorded(**clip));
            else
                model->setStep(Step::failed(message(error)));
        });
    });
}

void SignCaptureModel::stop() {
    recorder_->stopRecording();
}

void SignCaptureModel::cancelCountdown() {
    if (!counting_)
        return;
    counting_ = false;
    if (countdown_.isActive()) {
        countdown_.stop();
        taskRunning_ = false;
        setStep(Step::ready());
    }
}

void SignCaptureModel::discardAndRetry(const ClipRemover& deleting) {
    if (step_.kind == Step::Kind::opening || taskRunning_)
        return;  // work is still running: its outcome decides the step
    if (step_.kind == Step::Kind::recorded && deleting)
        deleting(step_.clip.url);
    if (cameraOpen_ && authorisation() == SignRecordingAuthorisation::allowed) {
        setStep(Step::ready());
        return;
    }
    if (cameraOpen_) {
        // Permission went away while the camera was open: close it.
        cameraOpen_ = false;
        recorder_->tearDown();
    }
    setStep(Step::idle());
}

void SignCaptureModel::end() {
    countdown_.stop();
    counting_ = false;
    taskRunning_ = false;
    cameraOpen_ = false;
    ++session_;  // whatever is still under way belongs to the old session now
    recorder_->tearDown();
    setStep(Step::idle());
}

}  // namespace korvala::ui
