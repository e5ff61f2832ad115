#pragma once
// Builds the screens of one window: the page a route's destination names (with the models the
// screen drives, owned by the page), the root page of each place of the day, the sign page of the
// browser's entry pane and the browser column of the places that browse signs. A screen that is
// not part of this build yet gives null, and the window leaves its place empty.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/navigation/MacSidebarItem.hpp"
#include "korvala/ui/practice/DailyChallengeScreen.hpp"
#include "korvala/ui/search/SignBrowser.hpp"
#include "korvala/ui/shell/RouteDestination.hpp"
#include "korvala/ui/shell/WelcomeView.hpp"
#include "korvala/ui/sign/widgets/SignViewServices.hpp"
#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

class SignPage;

class ScreenFactory {
  public:
    /// Makes a window's factory; an empty one makes this class.
    using Maker = std::function<std::unique_ptr<ScreenFactory>(WindowContext& window)>;
    /// The window's factory, handed the application's keyed clips (null: clips play plain).
    static std::unique_ptr<ScreenFactory> make(const Maker& maker, WindowContext& window,
                                               KeyedClipSource* clips = nullptr) {
        auto factory = maker ? maker(window) : std::make_unique<ScreenFactory>(window);
        factory->clips_ = clips;
        return factory;
    }

    /// `window` must outlive the factory and every screen it makes.
    explicit ScreenFactory(WindowContext& window) : window_(window) {}
    virtual ~ScreenFactory() = default;

    WindowContext& window() const noexcept { return window_; }
    /// Where the screens' keyed clips come from; null: they play plain.
    KeyedClipSource* clips() const noexcept { return clips_; }

    /// The screen of a pushed route.
    virtual Page* page(const RouteDestination& destination, QWidget* parent);
    /// The root page of a place of the day ("Sign of the Day", "Daily Challenge", "Practice");
    /// null for the places that browse signs.
    virtual Page* rootPage(const MacSidebarItem& item, QWidget* parent);
    /// The page of one sign in the browser's entry pane (a sign window's too).
    virtual SignPage* entryPage(std::int64_t signID, QWidget* parent);
    /// The browser column, showing `item`'s signs; the window hands it each place it browses.
    virtual SignBrowser* browser(const MacSidebarItem& item, QWidget* parent);

  protected:
    /// What a sign page's widgets take from the window (its players, clips and posters).
    virtual SignViewServices signViews(BrowserEnvironment browser);
    /// What the welcome page reads and plays.
    virtual WelcomeView::Services welcomeServices();
    /// The practice page, with the recording screens it opens over itself.
    virtual Page* practiceScreen(QWidget* parent);
    /// What the daily challenge page reads, scores and plays.
    virtual DailyChallengeScreen::Services challengeServices();

  private:
    WindowContext& window_;
    KeyedClipSource* clips_ = nullptr;
};

}  // namespace korvala::ui
