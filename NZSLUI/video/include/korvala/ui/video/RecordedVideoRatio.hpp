#pragma once
// The shape a recording is shown in: the display aspect ratio of its video, measured off the
// main thread with the track's rotation applied. Until a new measurement arrives the previous
// ratio stays, so a new recording first shows in the last one's shape (4:3 on first show).
// Main thread only.
#include <QObject>
#include <filesystem>
#include <optional>

#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

/// Width over height of the upright picture of a movie file; nothing for a file that cannot be
/// read, has no video, or whose picture has no size.
std::optional<double> displayAspectRatio(const std::filesystem::path& file);

class RecordedVideoRatio : public QObject {
    Q_OBJECT
  public:
    static constexpr double fallback = 4.0 / 3.0;

    RecordedVideoRatio(Executor& mainThread, Worker& worker, QObject* parent = nullptr)
        : QObject(parent), tasks_(mainThread, worker) {}

    /// Measures `file`; the ratio in use stays until the measurement ends.
    void measure(const std::filesystem::path& file);
    /// The measured ratio, or nothing.
    std::optional<double> ratio() const noexcept { return ratio_; }
    /// The ratio to frame the video by.
    double shownRatio() const noexcept { return ratio_.value_or(fallback); }

  signals:
    void ratioChanged();

  private:
    BackgroundTasks tasks_;
    std::optional<double> ratio_;
};

}  // namespace korvala::ui
