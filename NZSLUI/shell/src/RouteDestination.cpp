/*
 * Turns an AppRoute into a plain description of the screen it opens, and makes the Home and About
 * toolbar actions. PageStack calls destination() for each new route, passes the result to
 * ScreenFactory::page and keeps its carriesAbout flag for the toolbar. Both actions work by
 * calling the router; Home also listens to it to decide whether it shows.
 */
#include "korvala/ui/shell/RouteDestination.hpp"

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

// The payload fields start empty and are filled only by the cases that need them: signID for a
// sign, listID for a list, and text for topic, handshape, location and search routes.
RouteDestination destination(const AppRoute& route) {
    using S = DestinationScreen;
    auto screen = [](S s, bool about) {
        RouteDestination d{s, {}, {}, {}, about, false};
        return d;
    };
    // With no default label, a compiler that warns about unhandled enumerators can point to a case
    // added later.
    switch (route.kind()) {
        case AppRoute::Case::sign: {
            auto d = screen(S::signDetail, false);
            d.signID = route.signID();
            d.zoomDestination = true;
            return d;
        }
        case AppRoute::Case::challenge:
            return screen(S::dailyChallenge, true);
        case AppRoute::Case::topics:
            return screen(S::topics, true);
        case AppRoute::Case::practice:
            return screen(S::practice, true);
        case AppRoute::Case::saved:
            return screen(S::saved, true);
        case AppRoute::Case::recent:
            return screen(S::recent, true);
        case AppRoute::Case::topic: {
            auto d = screen(S::topicSigns, false);
            d.text = route.text();
            return d;
        }
        case AppRoute::Case::handshapeGroup: {
            auto d = screen(S::handshapeGroup, false);
            d.text = route.text();
            return d;
        }
        case AppRoute::Case::handshape: {
            auto d = screen(S::handshapeResults, false);
            d.text = route.text();
            return d;
        }
        case AppRoute::Case::location: {
            auto d = screen(S::locationResults, false);
            d.text = route.text();
            return d;
        }
        case AppRoute::Case::search: {
            auto d = screen(S::dictionarySearch, true);
            // A search without text becomes an empty string here, whereas the other text cases
            // pass an absent value on.
            d.text = route.text().value_or(std::string{});
            return d;
        }
        case AppRoute::Case::list: {
            auto d = screen(S::signList, false);
            d.listID = route.listID();
            return d;
        }
    }
    // Every case has its row above; a value outside the enumeration cannot be made.
    return screen(S::topics, true);
}

QAction* makeHomeAction(Router& router, QObject* parent) {
    auto* action = new QAction(symbolIcon("house"), localised("Home"), parent);
    action->setToolTip(localised("Home"));
    // Set by hand once, since the signals below report only later changes.
    action->setVisible(showsHomeItem(router.depth()));
    // The depth is read afresh on each signal. The action is the context of these connections, so
    // they end with it.
    auto follow = [action, &router] { action->setVisible(showsHomeItem(router.depth())); };
    QObject::connect(&router.mac(), &MacNavigator::pagePathChanged, action, follow);
    QObject::connect(&router.tabs(), &TabNavigator::selectedTabChanged, action, follow);
    QObject::connect(&router.tabs(), &TabNavigator::searchPathChanged, action, follow);
    QObject::connect(&router.tabs(), &TabNavigator::identifyPathChanged, action, follow);
    QObject::connect(action, &QAction::triggered, &router, [&router] { router.popToRoot(); });
    return action;
}

QAction* makeAboutAction(Router& router, QObject* parent) {
    auto* action = new QAction(symbolIcon("info.circle"), localised("About"), parent);
    action->setToolTip(localised("About"));
    // With the router as context, the connection ends when the router is destroyed, and the
    // captured reference is not used after that.
    QObject::connect(action, &QAction::triggered, &router,
                     [&router] { router.setShowingAbout(true); });
    return action;
}

}  // namespace korvala::ui
