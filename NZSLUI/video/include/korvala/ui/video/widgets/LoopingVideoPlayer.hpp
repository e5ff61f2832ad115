#pragma once
// Shows one sign clip as a silent, endless loop. Nothing shows until the picture really moves,
// then it fades in; a keyed clip is transparent where its wall was (with the signer glow behind
// it in the dark scheme); the picture mirrors on request; a click slows the clip to half speed
// or starts it; a shared transport, when given, plays, pauses, slows and steps it. Playback is
// held while less than 15 % of the view is on screen or its window is minimised or hidden.
// To assistive technology the view is one button whose name and hint follow its state.
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/video/LoopingPlayerBox.hpp"
#include "korvala/ui/video/widgets/SignerGlow.hpp"
#include "korvala/ui/video/widgets/VideoSurface.hpp"

namespace korvala::ui {

class AppContext;
class InterfacePreferences;

class LoopingVideoPlayer : public QWidget {
    Q_OBJECT
  public:
    /// Less than this share of the view on screen holds playback.
    static constexpr double visibilityThreshold = 0.15;
    static constexpr int fadeMilliseconds = 200;
    /// Sign clips play at once whenever a view shows them.
    static constexpr bool videoAutoplay = true;

    struct Options {
        bool keyed = false;
        std::function<void()> onStart;
        bool tapToSlow = false;
        PlaybackTransport* transport = nullptr;  ///< not owned; must outlive the view
    };
    struct Services {
        Executor* mainThread = nullptr;
        Worker* worker = nullptr;
        KeyedClipSource* clips = nullptr;             ///< none: keyed clips play plain
        InterfacePreferences* preferences = nullptr;  ///< none: full motion

        /// The application's: its main thread, its general worker and its preferences, with
        /// keyed clips from `clips`.
        static Services of(AppContext& app, KeyedClipSource* clips);
    };
    using Factory =
        std::function<QWidget*(const std::string& url, Options options, QWidget* parent)>;
    /// Makes the application's players: an FFmpeg engine each, over `Services::of`.
    static Factory factory(AppContext& app, KeyedClipSource* clips);

    LoopingVideoPlayer(std::string url, Options options, std::unique_ptr<PlayerEngine> engine,
                       Services services, QWidget* parent = nullptr);
    ~LoopingVideoPlayer() override;

    /// Reloads in place: half speed is cleared and the rate goes back to the transport's.
    void setUrl(std::string url);
    const std::string& url() const noexcept { return url_; }

    LoopingPlayerBox& box() const noexcept { return *box_; }
    VideoSurface* surface() const noexcept { return surface_; }
    SignerGlow* glow() const noexcept { return glow_; }
    QLabel* halfSpeedBadge() const noexcept { return badge_; }
    QToolButton* playButton() const noexcept { return playButton_; }
    bool isHalfSpeed() const noexcept { return isHalfSpeed_; }
    bool tapsToSlow() const noexcept { return options_.tapToSlow; }
    /// Whether the view asks for the keyed clip (it may still play plain, e.g. without a cache).
    bool wantsKeyed() const noexcept { return options_.keyed; }
    /// The opacity the picture is drawn at (0 until the clip has started).
    double pictureOpacity() const noexcept { return surface_->opacity(); }

    /// The share of `widget` that is on screen: 0 when hidden, 1 when nothing clips it.
    static double visibleFraction(const QWidget& widget);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void start();
    void click();
    void updateSuspensions();
    void watchAncestors();
    void updateGlow();
    /// Tells the engine the size, in device pixels, that frames are painted in.
    void tellDisplaySize();
    void updateOverlays();
    void fadeTo(double opacity);

    std::string url_;
    Options options_;
    Services services_;
    std::unique_ptr<PlayerEngine> engine_;
    std::unique_ptr<LoopingPlayerBox> box_;
    SignerGlow* glow_;
    VideoSurface* surface_;
    QLabel* badge_;
    QToolButton* playButton_;
    QVariantAnimation fade_;
    bool isHalfSpeed_ = false;
    bool appeared_ = false;
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace korvala::ui
