#include "korvala/ui/saved/SignListScreenModel.hpp"

#include <exception>

namespace korvala::ui {

SignListScreenModel::SignListScreenModel(Parts parts, QObject* parent)
    : QObject(parent),
      listID_(parts.listID),
      userData_(parts.userData),
      mainThread_(*parts.mainThread),
      resolver_(*parts.dictionary, *parts.mainThread, *parts.worker, std::move(parts.lookup)) {
    connect(&resolver_, &ResolveSigns::changed, this, &SignListScreenModel::changed);
    makeQuery(mainThread_);
    refresh();
}

void SignListScreenModel::makeQuery(Executor& mainThread) {
    const userdata::Uuid id = listID_;
    query_ = std::make_unique<LiveQuery<ListsRead>>(
        userData_,
        userdata::RecordTypes{userdata::RecordType::signList, userdata::RecordType::signListEntry},
        [id](userdata::UserDataStore& store) { return readList(store, id); }, mainThread);
    connect(query_.get(), &LiveQueryBase::changed, this, [this] {
        refresh();
        emit changed();
    });
}

void SignListScreenModel::setListID(const userdata::Uuid& listID) {
    if (listID == listID_)
        return;
    listID_ = listID;
    makeQuery(mainThread_);
    refresh();
    emit changed();
}

void SignListScreenModel::refresh() {
    const auto* shown = list();
    entries_ = shown ? shown->signs() : std::vector<userdata::SignListEntry>{};
    resolver_.setIds(ids());
}

const userdata::SignList* SignListScreenModel::list() const {
    const auto& lists = query_->value().lists;
    return lists.empty() ? nullptr : &lists.front();
}

SignListScreenModel::State SignListScreenModel::state() const {
    if (!userData_)
        return State::unavailable;
    if (!list())
        return State::listGone;
    return entries_.empty() ? State::emptyList : State::entries;
}

std::optional<SavedSignsKind> SignListScreenModel::emptyKind() const {
    switch (state()) {
        case State::unavailable:
            return SavedSignsKind::unavailable;
        case State::listGone:
            return SavedSignsKind::listGone;
        case State::emptyList:
            return SavedSignsKind::emptyList;
        case State::entries:
            break;
    }
    return std::nullopt;
}

QString SignListScreenModel::title() const {
    const auto* shown = list();
    return shown ? QString::fromStdString(shown->name) : QString();
}

std::vector<std::int64_t> SignListScreenModel::ids() const {
    std::vector<std::int64_t> out;
    for (const auto& entry : entries_)
        out.push_back(entry.signID);
    return out;
}

void SignListScreenModel::remove(const userdata::SignListEntry& entry) {
    const auto* shown = list();
    if (!userData_ || !shown)
        return;
    try {
        userData_->remove(entry, *shown);
    } catch (const std::exception&) {
    }
}

void SignListScreenModel::removeRows(const std::set<std::size_t>& offsets) {
    std::vector<userdata::SignListEntry> chosen;
    for (std::size_t offset : offsetsWithin(offsets, entries_.size()))
        chosen.push_back(entries_[offset]);
    const auto* shown = list();
    if (!userData_ || !shown)
        return;
    const userdata::SignList target = *shown;  // the read may change after each removal
    for (const auto& entry : chosen) {
        try {
            userData_->remove(entry, target);
        } catch (const std::exception&) {
        }
    }
}

void SignListScreenModel::move(const std::set<std::size_t>& offsets, std::size_t destination) {
    const auto* shown = list();
    if (!userData_ || !shown || offsets.empty())
        return;
    try {
        userData_->move(*shown, offsets, destination);
    } catch (const std::exception&) {
    }
}

}  // namespace korvala::ui
