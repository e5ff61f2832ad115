/*
 * Gathers what the sign views need from the window and its application into one bundle. Most
 * entries are pointers to objects owned elsewhere, so the bundle must not be used after the window
 * or the application is gone.
 */
#include "korvala/ui/sign/widgets/SignViewServices.hpp"

#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"

namespace korvala::ui {

SignViewServices SignViewServices::of(WindowContext& window, BrowserEnvironment browser,
                                      KeyedClipSource* clips) {
    AppContext& app = window.app();
    SignViewServices services;
    services.mainThread = &app.mainThread();
    services.worker = &app.workers().general;
    services.mediaLoader = InterfaceEnvironment::defaultMediaLoader();
    // Always set here, so a section built from this bundle turns off tapping to slow down.
    services.transport = &window.playbackTransport();
    services.router = &window.router();
    services.browser = browser;
    services.illustrations = app.illustrations();
    services.notifications = &app.notifications();
    services.preferences = &app.interfacePreferences();
    keying::KeyedClipCache* cache = app.clipCache();
    services.posterSources = ExamplePosterSources::of(cache, nullptr);
    // The cache may be null, and preparing then does nothing. The pointer is captured, so the
    // cache must outlive every copy of this function.
    services.prepareClip = [cache](const std::string& url) {
        if (cache)
            cache->prepare(url);
    };
    services.makePlayer = LoopingVideoPlayer::factory(app, clips);
    services.rows = RowContext::of(window);
    return services;
}

}  // namespace korvala::ui
