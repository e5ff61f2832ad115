#pragma once
// The detail pane of the desktop sign browser: the page of the sign that is current in the
// window's sign history (a fresh page for every change), or "No sign selected"; Back and Forward
// over that history as toolbar items; Space and the arrow keys driving the sign's video; and the
// window's router and transport published for the Go and Video menus.
#include <QAction>
#include <functional>
#include <memory>

#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

class EmptyStateView;
class FocusedValues;
class PlaybackTransport;
class Router;
class SignPage;

/// Space toggles play, Left and Right step a frame back and forward. Acts, and reports the key
/// handled, only when `enabled` and there is a transport; otherwise the key goes on.
bool transportKeyPress(int key, PlaybackTransport* transport, bool enabled);

class SignEntryPane : public Page {
    Q_OBJECT
  public:
    /// Makes the page of one sign, set up for the browser's pane.
    using PageFactory = std::function<SignPage*(std::int64_t signID, QWidget* parent)>;

    SignEntryPane(Router& router, PlaybackTransport* transport, FocusedValues* focusedValues,
                  PageFactory makePage, QWidget* parent = nullptr);
    ~SignEntryPane() override;

    QAction* backAction() const noexcept { return back_; }
    QAction* forwardAction() const noexcept { return forward_; }
    SignPage* page() const noexcept { return page_; }
    EmptyStateView* noSelectionView() const noexcept { return empty_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    /// The transport keys also work while a view inside the pane has the focus, before that
    /// view (a scroll area, say) takes the arrows for itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();

    Router& router_;
    PlaybackTransport* transport_;
    FocusedValues* focusedValues_;
    PageFactory makePage_;
    QAction* back_;
    QAction* forward_;
    EmptyStateView* empty_;
    SignPage* page_ = nullptr;
    std::optional<std::int64_t> shown_;
};

}  // namespace korvala::ui
