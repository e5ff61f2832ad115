#pragma once
// What a sign's video area shows: nothing, a spinner, the looping video of the chosen signer, or
// a failure with its reason. The media loader's check runs on a worker; only the newest load
// writes its result, so a slow answer for an earlier signer never overwrites a newer one.
// Main thread only.
#include <QObject>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "korvala/media/SignMediaError.hpp"
#include "korvala/media/SignMediaLoading.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

class VideoPlaybackModel : public QObject {
    Q_OBJECT
  public:
    struct Ready {
        std::string url;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Failed {
        media::SignMediaError error;
        friend bool operator==(const Failed& a, const Failed& b) { return a.error == b.error; }
    };
    struct NoVideo {
        friend bool operator==(const NoVideo&, const NoVideo&) = default;
    };
    struct Loading {
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    using State = std::variant<NoVideo, Loading, Ready, Failed>;

    VideoPlaybackModel(std::vector<std::string> clips,
                       std::shared_ptr<const media::SignMediaLoading> loader, Executor& mainThread,
                       Worker& worker, QObject* parent = nullptr);

    const State& state() const noexcept { return state_; }
    int selection() const noexcept { return selection_; }
    const std::vector<std::string>& clips() const noexcept { return clips_; }
    bool hasAlternativeSigners() const noexcept { return clips_.size() > 1; }

    /// Makes the selected clip ready: loading, then ready or failed.
    void load();
    /// Chooses another signer and loads it; an index out of range or already chosen does
    /// nothing at all.
    void select(int index);
    /// Loads the current selection again ("Try again").
    void retry() { load(); }

  signals:
    void stateChanged();
    void selectionChanged();

  private:
    void setState(State state);

    std::vector<std::string> clips_;
    std::shared_ptr<const media::SignMediaLoading> loader_;
    BackgroundTasks tasks_;
    State state_ = NoVideo{};
    int selection_ = 0;
};

}  // namespace korvala::ui
