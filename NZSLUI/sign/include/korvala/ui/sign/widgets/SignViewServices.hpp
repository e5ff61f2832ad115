#pragma once
// What the sign page's widgets take from their window: the threads, the media loader, the
// window's transport and router, the browser values, the illustrations, the reconnection signal,
// where example posters come from, and how a looping player is made (tests give a stand-in).
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/media/SignMediaLoading.hpp"
#include "korvala/ui/design/BrowserEnvironment.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/sign/ExampleMediaModel.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"

namespace korvala::ui {

class AppNotifications;
class InterfacePreferences;
class KeyedClipSource;
class Router;
class WindowContext;

struct SignViewServices {
    using PlayerFactory = std::function<QWidget*(
        const std::string& url, LoopingVideoPlayer::Options options, QWidget* parent)>;

    Executor* mainThread = nullptr;
    Worker* worker = nullptr;
    std::shared_ptr<const media::SignMediaLoading> mediaLoader;
    PlaybackTransport* transport = nullptr;  ///< none: no transport bar, clicks slow the clip
    Router* router = nullptr;
    BrowserEnvironment browser;
    std::optional<media::IllustrationStore> illustrations;
    AppNotifications* notifications = nullptr;  ///< none: no reload on reconnection
    /// Whether the views leave their animations out; none: full motion.
    const InterfacePreferences* preferences = nullptr;
    ExamplePosterSources posterSources;
    /// Starts the background keying of a clip before it is played; may be empty.
    std::function<void(const std::string& url)> prepareClip;
    PlayerFactory makePlayer;
    /// What the entry's save, list and share controls take.
    RowContext rows;

    /// The window's: its transport and router, the application's loader, cache and threads.
    static SignViewServices of(WindowContext& window, BrowserEnvironment browser,
                               KeyedClipSource* clips = nullptr);
};

}  // namespace korvala::ui
