#include "korvala/ui/rows/SignContextMenu.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/rows/AddToListMenu.hpp"
#include "korvala/ui/rows/FavouriteButton.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/rows/SignShareMenu.hpp"

namespace korvala::ui {

SignContextMenu::SignContextMenu(const data::SignSummary& sign, const RowContext& context,
                                 QWidget* parent)
    : QMenu(parent),
      favourite_(new FavouriteToggle(sign.id, context, this)),
      addToList_(new AddToListMenu(sign.id, context, this)),
      share_(new SignShareMenu(SharedSign(sign), context.illustrations, this)) {
    addAction(favourite_->action());
    addMenu(addToList_);
    addSeparator();
    addMenu(share_);
    const std::string link = SharedSign::publicURL(sign.id);
    copyLink_ = addAction(symbolIcon("link"), localised("Copy Link"));
    connect(copyLink_, &QAction::triggered, this,
            [link] { copyLink(*QGuiApplication::clipboard(), link); });
    addSeparator();
    openInNewWindow_ = addAction(localised("Open in New Window"));
    const auto open = context.openSignWindow;
    const std::int64_t id = sign.id;
    connect(openInNewWindow_, &QAction::triggered, this, [open, id] {
        if (open)
            open(id);
    });
    if (context.removal) {
        addSeparator();
        // The title comes ready-made from the screen and is shown as it is.
        QString title = context.removal->title;
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        removal_ = addAction(symbolIcon("trash"), title);
        removal_->setProperty("destructive", true);
        const auto action = context.removal->action;
        connect(removal_, &QAction::triggered, this, [action] {
            if (action)
                action();
        });
    }
}

}  // namespace korvala::ui
