#pragma once
// The one place that turns a route into the screen that shows it: which screen, what it takes
// from the route, and which toolbar items the page carries. Every route has a row, so there is
// no fallback page; a route whose target has gone reaches its screen, which shows that itself.
#include <QAction>
#include <cstdint>
#include <optional>
#include <string>

#include "korvala/platform/Uuid.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

/// The screens a route can show.
enum class DestinationScreen {
    signDetail,
    dailyChallenge,
    topics,
    practice,
    saved,
    recent,
    topicSigns,
    handshapeGroup,
    handshapeResults,
    locationResults,
    dictionarySearch,
    signList,
};

/// The screen built for a route and what it receives from it; everything else in the screen
/// starts from its own initial values.
struct RouteDestination {
    DestinationScreen screen;
    std::optional<std::int64_t> signID;    ///< the sign page
    std::optional<std::string> text;       ///< topic name, group, handshape or location code,
                                           ///< the search screen's initial term
    std::optional<platform::Uuid> listID;  ///< one saved list
    bool carriesAbout = false;             ///< the page carries the "About" item
    bool zoomDestination = false;          ///< the destination side of the sign zoom

    friend bool operator==(const RouteDestination&, const RouteDestination&) = default;
};

RouteDestination destination(const AppRoute& route);

/// Whether a page at this depth of its stack carries the "Home" item: from the second page on.
constexpr bool showsHomeItem(int depth) noexcept {
    return depth >= 2;
}

/// The "Home" item of a window's destination pages: shown while the router's depth is 2 or
/// more, and popping the stack to its root when pressed. Owned by `parent`.
QAction* makeHomeAction(Router& router, QObject* parent);

/// The "About" item: opens the window's About screen (raising the flag once; pressing it again
/// while the screen is open changes nothing). Owned by `parent`.
QAction* makeAboutAction(Router& router, QObject* parent);

}  // namespace korvala::ui
