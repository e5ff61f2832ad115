/*
 * Holds whether one sign is saved, the wording and symbol for that state, and the toggle itself.
 * click() writes to the store and reports the tap, but leaves the count alone; the look changes
 * when setMatchCount() brings a count that alters isSaved(). If the store throws, a readable
 * message is emitted instead of the tap.
 */
#include "korvala/ui/rows/FavouriteButtonModel.hpp"

#include <exception>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/userdata/UserDataStoreError.hpp"

namespace korvala::ui {

FavouriteButtonModel::FavouriteButtonModel(std::int64_t signID, userdata::UserDataStore* store,
                                           QObject* parent)
    : QObject(parent), signID_(signID), store_(store) {}

void FavouriteButtonModel::setMatchCount(std::int64_t count) {
    const bool wasSaved = isSaved();
    matches_ = count;
    // Compares the saved state and not the count, so a new count with the same meaning causes no
    // redraw.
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

namespace {

// A full disk can surface as any of three error types. A used-up quota counts as full too;
// std::errc has no name for it, hence the comparison with the raw EDQUOT value.
bool diskIsFull(const std::exception& error) {
    if (const auto* e = dynamic_cast<const platform::sql::Error*>(&error))
        return e->kind() == platform::sql::ErrorKind::diskFull;
    if (const auto* e = dynamic_cast<const userdata::UserDataStoreError*>(&error))
        return e->kind() == userdata::UserDataStoreError::Case::diskFull;
    if (const auto* e = dynamic_cast<const std::system_error*>(&error))
        return e->code() == std::errc::no_space_on_device || e->code().value() == EDQUOT;
    return false;
}

}  // namespace

// The full disk is checked first, so that case gets the localised wording even when the store's
// error has a message of its own.
QString FavouriteButtonModel::failureMessage(bool saving, const std::exception& error) {
    QString cause;
    if (diskIsFull(error))
        cause = localised("the disk is full");
    else if (const auto* e = dynamic_cast<const userdata::UserDataStoreError*>(&error))
        cause = QString::fromStdString(e->message());
    else
        cause = QString::fromStdString(error.what());
    // The sentence brings its own full stop, so "No access." must lose one to avoid ending in two.
    if (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    return (saving ? localised("The sign was not saved: %1.")
                   : localised("The sign was not removed from saved: %1."))
        .arg(cause);
}

void FavouriteButtonModel::click() {
    if (!store_)
        return;
    bool saved = false;
    // If the toggle throws there is no new state to go by, so the message takes its direction from
    // the old one: a sign not yet saved was being saved.
    try {
        saved = store_->toggleFavourite(signID_);
    } catch (const std::exception& error) {
        // The look keeps showing what the store holds; the learner is told it did not happen.
        emit failed(failureMessage(!isSaved(), error));
        return;
    }
    // The fresh UUID tells apart two taps that end in the same state.
    lastTap_ = Tap{QUuid::createUuid(), saved};
    emit tapped(saved);
    emit feedback(saved ? SensoryFeedback::success : SensoryFeedback::lightImpact);
}

}  // namespace korvala::ui
