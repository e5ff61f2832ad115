#pragma once
// The save toggle of one sign. Its look comes only from the stored favourites of the sign (fed
// in by a live read, so every toggle of the same sign changes together); a click toggles the
// sign in the store and, only when the store succeeded, gives feedback for what the click did.
// Main thread only.
#include <QObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

class FavouriteButtonModel : public QObject {
    Q_OBJECT
  public:
    /// The last successful click: a fresh id each time, and whether it saved the sign.
    struct Tap {
        QUuid id;
        bool saved = false;
        friend bool operator==(const Tap&, const Tap&) = default;
    };

    /// `store` may be null (no user-data store): the toggle is then disabled and inert.
    FavouriteButtonModel(std::int64_t signID, userdata::UserDataStore* store,
                         QObject* parent = nullptr);

    std::int64_t signID() const noexcept { return signID_; }
    bool isEnabled() const noexcept { return store_ != nullptr; }

    /// How many stored favourite rows the sign has; any number above zero counts as saved.
    void setMatchCount(std::int64_t count);
    bool isSaved() const noexcept { return matches_ > 0; }

    /// "Saved" or "Save".
    QString title() const;
    /// "bookmark.fill" or "bookmark".
    std::string_view symbol() const noexcept;
    /// "Remove from saved" or "Save this sign"; the accessible name is the same text.
    QString helpText() const;

    const std::optional<Tap>& lastTap() const noexcept { return lastTap_; }

    /// Toggles the sign in the store. Nothing without a store; a store error gives no feedback,
    /// so a failed save is never signalled as done, and is reported through `failed`.
    void click();

    /// What the learner is told when saving (`saving`) or removing the sign failed with
    /// `error`: "The sign was not saved: the disk is full." and the like.
    static QString failureMessage(bool saving, const std::exception& error);

  signals:
    /// The saved look changed.
    void changed();
    /// A click succeeded; `saved` tells what it did.
    void tapped(bool saved);
    /// Success for a save, a light impact for a removal.
    void feedback(korvala::ui::SensoryFeedback kind);
    /// A click failed; `message` says so in words for the learner.
    void failed(const QString& message);

  private:
    std::int64_t signID_;
    userdata::UserDataStore* store_;
    std::int64_t matches_ = 0;
    std::optional<Tap> lastTap_;
};

}  // namespace korvala::ui
