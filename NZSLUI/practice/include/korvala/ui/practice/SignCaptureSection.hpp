#pragma once
// The "Now you try" block under a practice sentence: offers the camera, shows the learner a
// live mirrored picture of themself, counts down from 3 over it, records into the session's
// scratch folder and hands each finished clip to its host. It drives one `SignCaptureModel` at a
// time, made when the camera opens and dropped (after `end()`) when it closes. Without a
// recorder, a scratch folder or the host's say-so it shows nothing and never touches the camera.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "korvala/data/SignExample.hpp"
#include "korvala/keying/CameraPreview.hpp"
#include "korvala/media/RecordingScratch.hpp"
#include "korvala/ui/practice/SignCaptureModel.hpp"

namespace korvala::ui {

/// The large number laid over the camera picture while counting down.
class CountdownOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit CountdownOverlay(QWidget* parent = nullptr);
    int remaining() const noexcept { return remaining_.value_or(0); }
    /// Shows `remaining`; a change after the first number shown is announced.
    void setRemaining(int remaining);
    /// Forgets the last number, so that the next one shown is not announced.
    void reset() { remaining_.reset(); }
    QString text() const;

  signals:
    /// A spoken announcement of the new number (plain decimal digits).
    void announced(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<int> remaining_;
};

/// The live camera picture: the recorder's preview frames, mirrored and fitted whole, repainted
/// at the camera's frame rate.
class CameraPreviewWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int framesPerSecond = 30;
    CameraPreviewWidget(std::shared_ptr<media::PreviewSession> session,
                        media::SignRecording* recorder, QWidget* parent = nullptr);
    const std::shared_ptr<media::PreviewConnection>& connection() const {
        return view_->connection();
    }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<keying::CameraPreview::PreviewView> view_;
    QTimer repaint_;
};

class SignCaptureSection : public QWidget {
    Q_OBJECT
  public:
    using OnRecorded = std::function<void(const media::CaptureClip&)>;

    /// `mainThread` and `worker` run the model's countdown and the recorder's blocking calls;
    /// both must outlive the section.
    SignCaptureSection(Executor& mainThread, Worker& worker, QWidget* parent = nullptr);
    ~SignCaptureSection() override;

    void setRecorder(std::shared_ptr<media::SignRecording> recorder);
    /// The session's scratch folder (not owned; it must outlive the section or be unset).
    void setScratch(const media::RecordingScratch* scratch);
    void setShowsRecording(bool shows);
    /// The sentence and its number in the session; a new sentence closes the camera and, when
    /// permission was asked before, opens it again.
    void setItem(data::SignExample::ID id, int index);
    /// Called once for each finished clip. The file belongs to the host from then on, except
    /// that "Record again" deletes it: a host that keeps a clip copies it first.
    void setOnRecorded(OnRecorded onRecorded) { onRecorded_ = std::move(onRecorded); }

    SignCaptureModel* model() const noexcept { return model_.get(); }
    /// Something is shown: the recorder, the scratch folder and the host's say-so are there.
    bool isShowingContent() const noexcept { return active_; }

  signals:
    /// Which controls are shown may have changed (the camera opening, a take recorded).
    void controlsChanged();

  public:
    // The parts, for tests and the screenshot tour.
    QLabel* invitation() const noexcept { return invitation_; }
    QPushButton* openButton() const noexcept { return openButton_; }
    QProgressBar* progress() const noexcept { return progress_; }
    QWidget* cameraBox() const noexcept { return cameraBox_; }
    QWidget* placeholder() const noexcept { return placeholder_; }
    CountdownOverlay* overlay() const noexcept { return overlay_; }
    QPushButton* controlButton() const noexcept { return control_; }
    QPushButton* recordAgainButton() const noexcept { return recordAgain_; }
    QLabel* failureLabel() const noexcept { return failure_; }
    QPushButton* tryAgainButton() const noexcept { return tryAgain_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateActive();
    void open();
    void close();
    void restart();
    void stepChanged();
    void refresh();
    void layOutBox();
    void pressControl();

    Executor& mainThread_;
    Worker& worker_;
    std::shared_ptr<media::SignRecording> recorder_;
    const media::RecordingScratch* scratch_ = nullptr;
    bool showsRecording_ = true;
    std::optional<data::SignExample::ID> item_;
    int index_ = 0;
    OnRecorded onRecorded_;
    bool active_ = false;
    std::unique_ptr<SignCaptureModel> model_;
    std::optional<media::CaptureClip> lastClip_;

    QWidget* content_;
    QLabel* invitation_;
    QPushButton* openButton_;
    QProgressBar* progress_;
    QWidget* cameraBox_;
    QWidget* placeholder_;
    QPointer<CameraPreviewWidget> preview_;
    CountdownOverlay* overlay_;
    QPushButton* control_;
    QPushButton* recordAgain_;
    QLabel* failure_;
    QPushButton* tryAgain_;
};

}  // namespace korvala::ui
