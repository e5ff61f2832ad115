/*
 * Builds the screen for a route destination, a sidebar item or a sign entry, and hands it the
 * services it needs from the window's context. page() is the main path: it switches on the
 * destination's screen, and rootPage sends the challenge and practice items through it too.
 * Screens are made with the caller's parent and returned as bare pointers, so that parent or an
 * explicit delete ends them. The saved, recent and list screens also need a model, which withModel
 * ties to the screen's lifetime.
 */
#include "korvala/ui/shell/ScreenFactory.hpp"

#include "korvala/keying/KeyedClipCache.hpp"

// The run view is complete here for the practice page's pointer to it.
#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/PracticeScreen.hpp"
#include "korvala/ui/saved/SavedScreens.hpp"
#include "korvala/ui/search/DictionarySearchScreen.hpp"
#include "korvala/ui/search/HandshapeGroupScreen.hpp"
#include "korvala/ui/search/HandshapeResultsScreen.hpp"
#include "korvala/ui/search/LocationResultsScreen.hpp"
#include "korvala/ui/search/TopicScreens.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"

namespace korvala::ui {

namespace {

// Gathers what the topic, handshape, location and search screens share. warmClips is given a
// callback only when the app has a clip cache.
SearchEnvironment searchEnvironment(WindowContext& window) {
    auto& app = window.app();
    SearchEnvironment environment{
        app.mainThread(),      app.workers().dictionary, app.dictionary(), &window.router(), {},
        RowContext::of(window)};
    // The callback holds a bare pointer, so the cache must outlive any screen that may still call
    // it.
    if (keying::KeyedClipCache* cache = app.clipCache())
        environment.warmClips = [cache] { cache->warmUp(); };
    return environment;
}

// Where the empty saved-sign screens take the pictures of their signs from.
EmptyStateSign::Source emptyStatePictures(AppContext& app) {
    return {&app.dictionary(), app.illustrations(), &app.mainThread(), &app.workers().dictionary};
}

// The screen owns the model it drives: the model is made first, handed to the screen, then
// given to it as a child, so it goes after the screen's own widgets.
template <typename Screen, typename Model>
Page* withModel(Model* model, Screen* screen) {
    // From here the screen deletes the model, so nothing else may own or delete it.
    model->setParent(screen);
    return screen;
}

}  // namespace

// A value missing from the destination becomes 0, empty text or a default-constructed Uuid, so a
// screen is built whatever the route carried. Null comes back only for a screen value without a
// case here, and PageStack then shows a placeholder.
Page* ScreenFactory::page(const RouteDestination& destination, QWidget* parent) {
    auto& window = window_;
    auto& app = window.app();
    using S = DestinationScreen;
    switch (destination.screen) {
        case S::signDetail:
            // The browser environment keeps its defaults here; entryPage is the variant that sets
            // its flags.
            return new SignPage(destination.signID.value_or(0), SignPageServices::of(window),
                                signViews(BrowserEnvironment{}), parent);
        case S::dailyChallenge:
            return new DailyChallengeScreen(app, window, challengeServices(), parent);
        case S::practice:
            return practiceScreen(parent);
        case S::topics:
            return new TopicsScreen(searchEnvironment(window), parent);
        case S::topicSigns:
            return new TopicSignsScreen(searchEnvironment(window), destination.text.value_or(""),
                                        parent);
        case S::handshapeGroup:
            return new HandshapeGroupScreen(searchEnvironment(window),
                                            destination.text.value_or(""), parent);
        case S::handshapeResults:
            return new HandshapeResultsScreen(searchEnvironment(window),
                                              destination.text.value_or(""), parent);
        case S::locationResults:
            return new LocationResultsScreen(searchEnvironment(window),
                                             destination.text.value_or(""), parent);
        case S::dictionarySearch:
            // The route's text is a std::string, which fromStdString reads as UTF-8.
            return new DictionarySearchScreen(searchEnvironment(window),
                                              QString::fromStdString(destination.text.value_or("")),
                                              parent);
        case S::saved: {
            // The services are given by position, so their order must match the struct the model
            // takes. get() lends the store to the model without passing on ownership.
            auto* model = new SavedScreenModel({app.userData().get(),
                                                app.queryContainer(),
                                                &app.syncStatus(),
                                                &window.router(),
                                                &app.dictionary(),
                                                &app.mainThread(),
                                                &app.workers().dictionary,
                                                {}});
            // The screen takes the model by reference, so the model has to exist first and stay
            // alive for as long as the screen uses it.
            auto* screen = new SavedScreen(*model, RowContext::of(window), window.router(), parent);
            screen->usePictures(emptyStatePictures(app));
            return withModel(model, screen);
        }
        case S::recent: {
            // Follows the same steps as the saved case, but the model gets neither the sync status
            // nor the router; here the router goes to the screen alone.
            auto* model = new RecentScreenModel({app.userData().get(),
                                                 app.queryContainer(),
                                                 &app.dictionary(),
                                                 &app.mainThread(),
                                                 &app.workers().dictionary,
                                                 {}});
            auto* screen =
                new RecentScreen(*model, RowContext::of(window), window.router(), parent);
            screen->usePictures(emptyStatePictures(app));
            return withModel(model, screen);
        }
        case S::signList: {
            // Unlike the saved and recent models, this one is given no query container; it starts
            // from the Uuid of its list.
            auto* model = new SignListScreenModel({destination.listID.value_or(platform::Uuid{}),
                                                   app.userData().get(),
                                                   &app.dictionary(),
                                                   &app.mainThread(),
                                                   &app.workers().dictionary,
                                                   {}});
            auto* screen =
                new SignListScreen(*model, RowContext::of(window), window.router(), parent);
            screen->usePictures(emptyStatePictures(app));
            return withModel(model, screen);
        }
    }
    return nullptr;
}

// The challenge and practice items are turned into routes first, so that a sidebar root and a
// pushed page for the same route come from the same code. The welcome page has no such route and
// is made directly. The other kinds give null, for which PageStack shows a placeholder.
Page* ScreenFactory::rootPage(const MacSidebarItem& item, QWidget* parent) {
    switch (item.kind()) {
        case MacSidebarItem::Case::challenge:
            return page(destination(AppRoute::challenge()), parent);
        case MacSidebarItem::Case::practice:
            return page(destination(AppRoute::practice()), parent);
        case MacSidebarItem::Case::today:
            return new WelcomeView(window_, welcomeServices(), parent);
        default:
            return nullptr;
    }
}

// Returns the concrete SignPage, not a Page, because SignWindow reads the page's model for its
// window title.
SignPage* ScreenFactory::entryPage(std::int64_t signID, QWidget* parent) {
    return new SignPage(signID, SignPageServices::of(window_),
                        signViews(BrowserEnvironment{true, true}), parent);
}

// Both kinds of sign page get their services here, so they share the same window and clip source
// and differ only in the browser environment.
SignViewServices ScreenFactory::signViews(BrowserEnvironment browser) {
    return SignViewServices::of(window_, browser, clips_);
}

Page* ScreenFactory::practiceScreen(QWidget* parent) {
    return new PracticeScreen(window_.app(), window_, clips_, parent);
}

SignBrowser* ScreenFactory::browser(const MacSidebarItem& item, QWidget* parent) {
    return new SignBrowser(window_, item, parent);
}

WelcomeView::Services ScreenFactory::welcomeServices() {
    // Only the clip source is assigned; whatever else Services holds keeps its default.
    WelcomeView::Services services;
    services.clips = clips_;
    return services;
}

DailyChallengeScreen::Services ScreenFactory::challengeServices() {
    return DailyChallengeScreen::servicesOf(window_.app(), window_, clips_);
}

}  // namespace korvala::ui
