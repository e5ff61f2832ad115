#include "korvala/ui/rows/FavouriteButtonModel.hpp"

#include <exception>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

FavouriteButtonModel::FavouriteButtonModel(std::int64_t signID, userdata::UserDataStore* store,
                                           QObject* parent)
    : QObject(parent), signID_(signID), store_(store) {}

void FavouriteButtonModel::setMatchCount(std::int64_t count) {
    const bool wasSaved = isSaved();
    matches_ = count;
    if (wasSaved != isSaved())
        emit changed();
}

QString FavouriteButtonModel::title() const {
    return isSaved() ? localised("Saved") : localised("Save");
}

std::string_view FavouriteButtonModel::symbol() const noexcept {
    return isSaved() ? "bookmark.fill" : "bookmark";
}

QString FavouriteButtonModel::helpText() const {
    return isSaved() ? localised("Remove from saved") : localised("Save this sign");
}

void FavouriteButtonModel::click() {
    if (!store_)
        return;
    bool saved = false;
    try {
        saved = store_->toggleFavourite(signID_);
    } catch (const std::exception&) {
        // The look keeps showing what the store holds; the learner sees no false confirmation.
        return;
    }
    lastTap_ = Tap{QUuid::createUuid(), saved};
    emit tapped(saved);
    emit feedback(saved ? SensoryFeedback::success : SensoryFeedback::lightImpact);
}

}  // namespace korvala::ui
