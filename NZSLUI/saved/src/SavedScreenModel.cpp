#include "korvala/ui/saved/SavedScreenModel.hpp"

#include <exception>

namespace korvala::ui {

SavedScreenModel::SavedScreenModel(Parts parts, QObject* parent)
    : QObject(parent),
      userData_(parts.userData),
      sync_(*parts.sync),
      router_(*parts.router),
      favourites_(std::make_unique<LiveQuery<std::vector<userdata::FavouriteSign>>>(
          parts.queryContainer, userdata::RecordTypes{userdata::RecordType::favouriteSign},
          readFavourites, *parts.mainThread)),
      lists_(std::make_unique<LiveQuery<ListsRead>>(
          parts.queryContainer,
          userdata::RecordTypes{userdata::RecordType::signList,
                                userdata::RecordType::signListEntry},
          readLists, *parts.mainThread)),
      resolver_(*parts.dictionary, *parts.mainThread, *parts.worker, std::move(parts.lookup)) {
    connect(favourites_.get(), &LiveQueryBase::changed, this, [this] {
        favouritesChanged();
        emit changed();
    });
    connect(lists_.get(), &LiveQueryBase::changed, this, &SavedScreenModel::changed);
    connect(&sync_, &SyncStatusModel::statusChanged, this, &SavedScreenModel::changed);
    connect(&resolver_, &ResolveSigns::changed, this, &SavedScreenModel::changed);
    connect(&router_, &Router::wantsNewListChanged, this, [this] {
        if (onScreen_ && userData_ && router_.takeNewListRequest())
            emit newListRequested();
    });
    favouritesChanged();
}

const std::vector<userdata::FavouriteSign>& SavedScreenModel::favourites() const {
    return favourites_->value();
}

std::vector<std::int64_t> SavedScreenModel::favouriteIds() const {
    std::vector<std::int64_t> ids;
    for (const auto& f : favourites())
        ids.push_back(f.signID);
    return ids;
}

const std::vector<userdata::SignList>& SavedScreenModel::lists() const {
    return lists_->value().lists;
}

void SavedScreenModel::appear() {
    onScreen_ = true;
    if (userData_ && router_.takeNewListRequest())
        emit newListRequested();
}

void SavedScreenModel::favouritesChanged() {
    resolver_.setIds(favouriteIds());
    // Copies of a sign that came from another computer leave the store while one row shows.
    if (userData_) {
        try {
            userData_->deduplicateFavourites();
        } catch (const std::exception&) {
        }
    }
}

void SavedScreenModel::removeFavourites(const std::set<std::size_t>& offsets) {
    std::vector<std::int64_t> signs;
    for (std::size_t offset : offsetsWithin(offsets, favourites().size()))
        signs.push_back(favourites()[offset].signID);
    for (std::int64_t sign : signs)
        removeFavourite(sign);
}

void SavedScreenModel::removeFavourite(std::int64_t signID) {
    if (!userData_)
        return;
    try {
        userData_->removeFavourite(signID);
    } catch (const std::exception&) {
    }
}

bool SavedScreenModel::createList(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !userData_)
        return false;
    try {
        userData_->createList(trimmed.toStdString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QString> SavedScreenModel::deleteList(const userdata::SignList& list) {
    if (!userData_)
        return std::nullopt;
    try {
        userData_->deleteList(list);
        return std::nullopt;
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
}

}  // namespace korvala::ui
