#pragma once
// The secondary-click menu of a sign row: save, add to a list, share, copy the link, open in a
// window of its own, and, when the surrounding screen offers one, its removal entry last. It
// acts on the row's sign, whatever sign the window has in focus, and has no shortcuts.
#include <QMenu>

#include "korvala/data/SignSummary.hpp"
#include "korvala/ui/rows/RowContext.hpp"

namespace korvala::ui {

class AddToListMenu;
class FavouriteToggle;
class SignShareMenu;

class SignContextMenu : public QMenu {
    Q_OBJECT
  public:
    SignContextMenu(const data::SignSummary& sign, const RowContext& context,
                    QWidget* parent = nullptr);

    FavouriteToggle& favourite() const noexcept { return *favourite_; }
    AddToListMenu& addToList() const noexcept { return *addToList_; }
    SignShareMenu& share() const noexcept { return *share_; }
    QAction* copyLinkAction() const noexcept { return copyLink_; }
    QAction* openInNewWindowAction() const noexcept { return openInNewWindow_; }
    /// The removal entry; null when the screen offers none.
    QAction* removalAction() const noexcept { return removal_; }

  private:
    FavouriteToggle* favourite_;
    AddToListMenu* addToList_;
    SignShareMenu* share_;
    QAction* copyLink_;
    QAction* openInNewWindow_;
    QAction* removal_ = nullptr;
};

}  // namespace korvala::ui
