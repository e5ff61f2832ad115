/*
 * Shows the learner's lists as a menu for one sign. A live query on the lists calls rebuild() when
 * they change, as does a change of palette; rebuild() then replaces the entries and the actions
 * together, because each list's action finds its entry by index. Without a query container or main
 * thread there is no query, and the menu holds just the disabled hint.
 */
#include "korvala/ui/rows/AddToListMenu.hpp"

#include <algorithm>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

// Snapshots are equal only if the lists match one by one in the same order. Sign IDs are compared
// in sequence too, so a list holding 3, 5 differs from one holding 5, 3.
bool operator==(const AddToListMenu::Lists& a, const AddToListMenu::Lists& b) {
    auto signs = [](const userdata::SignList& list) {
        std::vector<std::int64_t> ids;
        for (const auto& entry : list.signs())
            ids.push_back(entry.signID);
        return ids;
    };
    return std::equal(a.lists.begin(), a.lists.end(), b.lists.begin(), b.lists.end(),
                      [&](const userdata::SignList& x, const userdata::SignList& y) {
                          return x.uuid == y.uuid && x.name == y.name &&
                                 x.dateCreated == y.dateCreated && signs(x) == signs(y);
                      });
}

AddToListMenu::AddToListMenu(std::int64_t signID, const RowContext& context, QWidget* parent)
    : QMenu(AddToListContent::menuTitle(), parent), signID_(signID), store_(context.userData) {
    menuAction()->setToolTip(AddToListContent::menuTitle());
    menuAction()->setEnabled(store_ != nullptr);
    setToolTipsVisible(true);
    if (context.queryContainer && context.mainThread) {
        lists_ = new LiveQuery<Lists>(
            context.queryContainer,
            {userdata::RecordType::signList, userdata::RecordType::signListEntry},
            [](userdata::UserDataStore& store) { return Lists{store.lists()}; },
            *context.mainThread, this);
        connect(lists_, &LiveQueryBase::changed, this, &AddToListMenu::rebuild);
    }
    followsPalette(*this, [this] { rebuild(); });  // the symbols are drawn for the palette
}

void AddToListMenu::rebuild() {
    const QColor ink = primaryTextColour(colourScheme(palette()));
    setIcon(symbolIcon(AddToListContent::menuSymbol, ink));
    // Clearing deletes the menu's old actions and with them their connections, so no earlier index
    // can reach the new entries.
    clear();
    entries_ = AddToListContent::entries(
        lists_ ? lists_->value().lists : std::vector<userdata::SignList>{}, signID_);
    if (entries_.empty()) {
        addAction(AddToListContent::noListsText())->setEnabled(false);
        return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        // An ampersand in a name is the learner's, not a keyboard mnemonic.
        QString shown = entry.title;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = addAction(symbolIcon(entry.symbol, ink), shown);
        action->setEnabled(entry.enabled);
        // Captures the index, not the entry: rebuild() replaces entries_, which would leave a
        // reference dangling.
        connect(action, &QAction::triggered, this, [this, i] {
            if (i < entries_.size())
                AddToListContent::choose(store_, entries_[i], signID_);
        });
    }
}

}  // namespace korvala::ui
