#pragma once
// A recorder for the capture tests: scripted permission and failures, counted calls, and a file
// made at `startRecording` so that deletions show. Its calls never block; together with
// `JobQueue`, which holds the model's off-thread jobs until the test runs them, a test decides
// exactly when each recorder answer comes back.
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "korvala/media/SignRecording.hpp"
#include "korvala/media/SignRecordingError.hpp"
#include "korvala/ui/threads/Executor.hpp"

namespace korvala::testing {

class FakeRecorder final : public media::SignRecording {
  public:
    media::SignRecordingAuthorisation state = media::SignRecordingAuthorisation::allowed;
    /// What asking turns `notAsked` into.
    media::SignRecordingAuthorisation answer = media::SignRecordingAuthorisation::allowed;
    std::optional<media::SignRecordingError> prepareError;
    std::optional<media::SignRecordingError> startError;
    std::optional<media::SignRecordingError> finishError;
    std::chrono::nanoseconds length = std::chrono::seconds(2);

    mutable int reads = 0;
    int asked = 0, prepared = 0, started = 0, stopped = 0, finished = 0, tornDown = 0;
    std::optional<std::filesystem::path> file;

    media::SignRecordingAuthorisation authorisation() const override {
        ++reads;
        return state;
    }
    /// Any call at all, reads included.
    int calls() const { return reads + asked + prepared + started + stopped + finished + tornDown; }
    std::shared_ptr<media::PreviewSession> previewSession() const override { return nullptr; }
    media::SignRecordingAuthorisation requestAccess() override {
        ++asked;
        if (state == media::SignRecordingAuthorisation::notAsked)
            state = answer;
        return state;
    }
    void prepare() override {
        ++prepared;
        if (prepareError)
            throw *prepareError;
    }
    void startRecording(const std::filesystem::path& to) override {
        ++started;
        if (startError)
            throw *startError;
        file = to;
        std::ofstream(to) << "movie";
    }
    void stopRecording() override { ++stopped; }
    media::CaptureClip finish() override {
        ++finished;
        if (finishError)
            throw *finishError;
        return {file.value_or(std::filesystem::path()), length};
    }
    bool wantsTurning() const override { return false; }
    void attachPreview(const std::shared_ptr<media::PreviewConnection>&) override {}
    void tearDown() override { ++tornDown; }
};

/// The off-thread jobs of a model, run only when the test says so.
class JobQueue {
  public:
    std::function<void(std::function<void()>)> runner() {
        return [this](std::function<void()> job) { jobs_.push_back(std::move(job)); };
    }
    std::size_t waiting() const noexcept { return jobs_.size(); }
    int runAll() {
        int ran = 0;
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
            ++ran;
        }
        return ran;
    }
    /// Runs jobs and the main thread's tasks until neither has anything left.
    void settle(ui::ManualExecutor& mainThread) {
        while (runAll() + mainThread.runPending() > 0) {
        }
    }

  private:
    std::deque<std::function<void()>> jobs_;
};

}  // namespace korvala::testing
