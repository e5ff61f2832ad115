/*
 * Keeps the learner's viewing history up to date and its signs resolved. The live query supplies
 * the viewed signs, their ids go to the resolver, and news from either comes out as the one
 * changed signal. Removals are only passed to the store, and the rows here follow through the
 * query.
 */
#include "korvala/ui/saved/RecentScreenModel.hpp"

#include <exception>

namespace korvala::ui {

RecentScreenModel::RecentScreenModel(Parts parts, QObject* parent)
    : QObject(parent),
      userData_(parts.userData),
      viewed_(std::make_unique<LiveQuery<std::vector<userdata::ViewedSign>>>(
          parts.queryContainer, userdata::RecordTypes{userdata::RecordType::viewedSign},
          readHistory, *parts.mainThread)),
      resolver_(*parts.dictionary, *parts.mainThread, *parts.worker, std::move(parts.lookup)) {
    // The resolver gets the new ids before listeners hear of the change, so they do not read it
    // against the old ones.
    connect(viewed_.get(), &LiveQueryBase::changed, this, [this] {
        resolver_.setIds(ids());
        emit changed();
    });
    connect(&resolver_, &ResolveSigns::changed, this, &RecentScreenModel::changed);
    resolver_.setIds(ids());
}

std::vector<std::int64_t> RecentScreenModel::ids() const {
    std::vector<std::int64_t> out;
    for (const auto& row : viewed())
        out.push_back(row.signID);
    return out;
}

void RecentScreenModel::remove(std::int64_t signID) {
    if (!userData_)
        return;
    try {
        userData_->removeFromHistory(signID);
    } catch (const std::exception&) {
    }
}

// Offsets become sign ids before the first removal, as each removal may shift the rows. Taking
// offsets 0 and 1 from signs 5, 8, 9 one by one could otherwise remove 9 instead of 8.
void RecentScreenModel::removeRows(const std::set<std::size_t>& offsets) {
    std::vector<std::int64_t> signs;
    for (std::size_t offset : offsetsWithin(offsets, viewed().size()))
        signs.push_back(viewed()[offset].signID);
    for (std::int64_t sign : signs)
        remove(sign);
}

void RecentScreenModel::clearHistory() {
    if (!userData_)
        return;
    try {
        userData_->clearHistory();
    } catch (const std::exception&) {
    }
}

}  // namespace korvala::ui
