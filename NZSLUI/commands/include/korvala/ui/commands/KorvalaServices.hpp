#pragma once
// Look-up from other applications: a text selected anywhere on the desktop arrives (through the
// running instance's channel) and is shown as a dictionary search in the main window, which is
// brought to the front or opened. A term that arrives before the main window's router exists
// waits and is shown when the router is handed in. Main thread only.
#include <QString>
#include <functional>
#include <optional>

namespace korvala::ui {

class Router;

class KorvalaServices {
  public:
    /// The main window's identifier.
    static constexpr const char* mainWindowID = "main";

    /// The text a look-up gives back when there is nothing to look up.
    static QString noTextMessage();

    /// Cleans a selection into a search term: its first non-empty line, without white space
    /// and punctuation at either end, cut to 60 user-perceived characters. Nothing when no
    /// such term is left.
    static std::optional<QString> searchTerm(const std::optional<QString>& text);

    /// The router of the main window (not owned); every assignment delivers a waiting term.
    Router* router() const noexcept { return router_; }
    void setRouter(Router* router);

    /// Brings a visible main window to the front; false when there is none to raise.
    std::function<bool()> raiseMainWindow;
    /// Opens a main window; run when none could be raised.
    std::function<void()> openMainWindow;

    const std::optional<QString>& pending() const noexcept { return pending_; }

    /// A look-up of `text`: nothing to look up gives `noTextMessage()` back and changes nothing;
    /// otherwise the term replaces any still waiting and is delivered when it can be.
    std::optional<QString> lookUp(const std::optional<QString>& text);

    /// Shows a waiting term: the dictionary's search for it in the main window, with its best
    /// match asked for, and a main window in front. Nothing without a term or a router.
    void deliver();

  private:
    Router* router_ = nullptr;
    std::optional<QString> pending_;
};

}  // namespace korvala::ui
