/*
 * Supplies the sidebar's sections, title and list commands from two live reads of the user's data
 * and the router's current sidebar item. The reads and the router's sidebarChanged all lead to
 * changed, and sections() builds its rows afresh from the latest values at each call. Selecting,
 * creating and deleting go to the router or the store, not to any rows kept here. The store may be
 * missing, so userData_ is tested before use, while parts.router and parts.mainThread must not be
 * null.
 */
#include "korvala/ui/shell/SidebarModel.hpp"

#include <QKeySequence>
#include <exception>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/commands/CommandStates.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

// Makes the row of a built-in place. The closing false sets it apart from the learner's own lists,
// for which sections() passes true.
SidebarModel::Row placeRow(const MacSidebarItem& item, std::int64_t badge = 0) {
    return {item, item.title(), item.symbol(), badge, false};
}

}  // namespace

// lists_ names the entry records as well as the list records, because the badge of a list is its
// number of entries.
SidebarModel::SidebarModel(Parts parts, QObject* parent)
    : QObject(parent),
      userData_(parts.userData),
      router_(*parts.router),
      lists_(std::make_unique<LiveQuery<ListsRead>>(
          parts.queryContainer,
          userdata::RecordTypes{userdata::RecordType::signList,
                                userdata::RecordType::signListEntry},
          readLists, *parts.mainThread)),
      // One per sign: two rows of the same sign (saved on two computers) count once.
      favourites_(std::make_unique<LiveQuery<std::int64_t>>(
          parts.queryContainer, userdata::RecordTypes{userdata::RecordType::favouriteSign},
          [](userdata::UserDataStore& store) {
              return static_cast<std::int64_t>(
                  userdata::UserDataStore::displayable(store.favourites()).size());
          },
          *parts.mainThread)) {
    connect(lists_.get(), &LiveQueryBase::changed, this, &SidebarModel::changed);
    connect(favourites_.get(), &LiveQueryBase::changed, this, &SidebarModel::changed);
    connect(&router_.mac(), &MacNavigator::sidebarChanged, this, [this] {
        // The new selection is announced before the general change.
        emit selectionChanged();
        emit changed();
    });
}

SidebarModel::~SidebarModel() = default;

// The learner's lists are appended to the last section after recent and favourites, in the order
// the live read gives them. With two lists, that section has four rows.
std::vector<SidebarModel::Section> SidebarModel::sections() const {
    std::vector<Section> result;
    result.push_back({localised("Today"),
                      {placeRow(MacSidebarItem::today()), placeRow(MacSidebarItem::challenge()),
                       placeRow(MacSidebarItem::practice())}});
    result.push_back({localised("Dictionary"), {placeRow(MacSidebarItem::dictionary())}});
    Section yours{localised("Yours"),
                  {placeRow(MacSidebarItem::recent()),
                   placeRow(MacSidebarItem::favourites(), favourites_->value())}};
    for (const auto& list : lists_->value().lists)
        yours.rows.push_back({MacSidebarItem::list(list.uuid), QString::fromStdString(list.name),
                              MacSidebarItem::list(list.uuid).symbol(),
                              static_cast<std::int64_t>(list.entries.size()), true});
    result.push_back(std::move(yours));
    return result;
}

// No item means no change: the router keeps the one it has. selectionChanged comes from the
// router's signal, not from here.
void SidebarModel::select(const std::optional<MacSidebarItem>& item) {
    if (item)
        router_.mac().setSidebar(*item);
}

// A list's item is made from its uuid alone, so the name has to come from the live read. When no
// list there matches, the item's own title is used.
QString SidebarModel::title() const {
    const auto& item = selection();
    if (const auto id = item.listID()) {
        for (const auto& list : lists_->value().lists)
            if (list.uuid == *id)
                return QString::fromStdString(list.name);
    }
    return item.title();
}

// The store is tested first, so without one the request is left with the router and not consumed.
bool SidebarModel::takeNewListRequest() {
    return userData_ && router_.takeNewListRequest();
}

// A name typed as "  Food  " is stored as "Food", and one made of blanks alone creates nothing. An
// empty result means that no list was made and the selection has not moved.
std::optional<userdata::Uuid> SidebarModel::createList(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !userData_)
        return std::nullopt;
    userdata::SignList list;
    try {
        list = userData_->createList(trimmed.toStdString());
    } catch (const std::exception&) {
        // The sidebar shows what the store holds; a refused list is simply not there.
        return std::nullopt;
    }
    // Reached only after the store has returned the list, so a refused one is not selected.
    router_.mac().setSidebar(MacSidebarItem::list(list.uuid));
    return list.uuid;
}

// The selection moves to favourites before the list is deleted, so that it does not point at a
// list that is gone. It moves even when there is no store.
void SidebarModel::deleteList(const userdata::Uuid& uuid) {
    if (selection() == MacSidebarItem::list(uuid))
        router_.mac().setSidebar(MacSidebarItem::favourites());
    if (!userData_)
        return;
    try {
        // Every stored copy of the list goes (two computers can each have made one).
        for (const auto& list : userData_->lists())
            if (list.uuid == uuid)
                userData_->deleteList(list);
    } catch (const std::exception&) {
        // The live reads show what the store still holds.
    }
}

QString SidebarModel::newListText() {
    return localised("New List");
}

QString SidebarModel::deleteListText() {
    return localised("Delete List");
}

// The shortcut is read from the command's own entry, so this text follows when the key is changed
// there.
QString SidebarModel::newListHelp() {
    return withShortcut(localised("New List"),
                        QKeySequence(commandSpec(Command::newList).shortcut));
}

}  // namespace korvala::ui
