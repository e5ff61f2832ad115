#pragma once
// The small video tile of one example sentence: its poster under a play button until the learner
// presses play, then the looping player over the poster until the clip starts. 4:3, at most 320
// wide, with the signer glow behind the poster in the dark scheme.
#include <QWidget>
#include <memory>
#include <string>

#include "korvala/ui/sign/widgets/SignViewServices.hpp"

class QLabel;
class QPropertyAnimation;
class QProgressBar;
class QToolButton;

namespace korvala::ui {

class SignerGlow;

class ExampleMedia : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maximumWidth = 320;

    ExampleMedia(std::string url, const SignViewServices& services, QWidget* parent = nullptr);
    ~ExampleMedia() override;

    ExampleMediaModel& model() const noexcept { return *model_; }
    QLabel* posterView() const noexcept { return poster_; }
    QProgressBar* progress() const noexcept { return progress_; }
    QToolButton* playButton() const noexcept { return play_; }
    SignerGlow* glow() const noexcept { return glow_; }
    QWidget* player() const noexcept { return player_; }
    /// Takes the poster away once the clip has started: 0.2 s, easing in.
    QPropertyAnimation* posterFade() const noexcept { return fade_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 4; }
    QSize sizeHint() const override { return {200, 150}; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void layoutChildren();

    SignViewServices::PlayerFactory makePlayer_;
    std::unique_ptr<ExampleMediaModel> model_;
    SignerGlow* glow_ = nullptr;
    QLabel* poster_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QToolButton* play_ = nullptr;
    QWidget* player_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    const InterfacePreferences* preferences_ = nullptr;
};

}  // namespace korvala::ui
