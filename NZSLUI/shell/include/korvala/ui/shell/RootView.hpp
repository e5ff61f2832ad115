#pragma once
// The main window: the sidebar root over the window's own context, the About screen bound to its
// router, and every link that reaches the application (a custom-scheme link such as
// "korvala://sign/3700", or a web link of the system's own site to "/sign/<id>" or
// "/challenge") brought into view as an arrival at its route. A link that names no route is
// ignored. Closing the window hides it, so it can be shown again with its place kept. Main
// thread only.
#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/ScreenFactory.hpp"

namespace korvala::ui {

/// Brings the route a link names into view; false (and nothing changes) for a link that names
/// none. Links from outside arrive, rather than being pushed, so a tabbed router would lose them.
bool arriveAtLink(Router& router, const QString& url);

class RootView : public QMainWindow {
    Q_OBJECT
  public:
    /// `window` and `screens` must outlive the window. With `dictionaryFailure` the window shows
    /// why the dictionary could not be opened in place of its places.
    RootView(WindowContext& window, ScreenFactory& screens,
             std::optional<QString> dictionaryFailure = std::nullopt, QWidget* parent = nullptr);
    ~RootView() override;

    WindowContext& context() const noexcept { return window_; }
    /// The places; null while the window shows the dictionary's failure.
    MacRootView* root() const noexcept { return root_; }

    /// A link handed to the application.
    bool openURL(const QString& url);

  private:
    void followTitle();

    WindowContext& window_;
    MacRootView* root_ = nullptr;
};

}  // namespace korvala::ui
