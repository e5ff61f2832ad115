#pragma once
// What the Saved screen shows and does: the sync note, the favourites (one row per sign, with
// their summaries) and the learner's lists, the new-list prompt's request, and the removals.
// Every change goes through the store; the live reads then show what the store holds.
// Main thread only.
#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/live/SyncStatusModel.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/saved/ResolveSigns.hpp"
#include "korvala/ui/saved/SavedReads.hpp"
#include "korvala/ui/saved/SavedSignsContent.hpp"

namespace korvala::ui {

class SavedScreenModel : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        userdata::UserDataStore* userData = nullptr;        ///< absent: nothing can change
        userdata::UserDataStore* queryContainer = nullptr;  ///< what the live reads read
        SyncStatusModel* sync = nullptr;                    ///< required
        Router* router = nullptr;                           ///< required
        DictionaryHandle* dictionary = nullptr;             ///< required
        Executor* mainThread = nullptr;                     ///< required
        Worker* worker = nullptr;                           ///< required
        ResolveSigns::Lookup lookup;                        ///< tests only
    };
    explicit SavedScreenModel(Parts parts, QObject* parent = nullptr);

    const std::vector<userdata::FavouriteSign>& favourites() const;
    std::vector<std::int64_t> favouriteIds() const;
    /// Newest first.
    const std::vector<userdata::SignList>& lists() const;
    const userdata::SyncStatus& syncStatus() const { return sync_.status(); }
    ResolveSigns& resolver() noexcept { return resolver_; }

    /// No favourite and no list: the favourites empty state takes the whole screen.
    bool showsEmptyState() const { return favourites().empty() && lists().empty(); }
    /// The note section above the favourites; the empty state shows its own.
    /// The note shows whenever there is one for the status: the states the learner can act on.
    bool showsSyncNote() const {
        return !showsEmptyState() && syncNoteContent(sync_.status()).has_value();
    }
    bool canCreateList() const noexcept { return userData_ != nullptr; }

    /// The screen came on screen: takes a raised new-list request (only with a store).
    void appear();
    /// Removes the favourites at these offsets of `favourites()`: every row of each sign,
    /// collected before the first removal. Errors are dropped.
    void removeFavourites(const std::set<std::size_t>& offsets);
    void removeFavourite(std::int64_t signID);
    /// Creates a list named by `name` trimmed; false for a blank name, no store or an error.
    bool createList(const QString& name);
    /// Deletes a list; on failure the list stays and the error's description comes back.
    std::optional<QString> deleteList(const userdata::SignList& list);

  signals:
    void changed();
    /// The new-list prompt should open (from the router's request).
    void newListRequested();

  private:
    void favouritesChanged();

    userdata::UserDataStore* userData_;
    SyncStatusModel& sync_;
    Router& router_;
    bool onScreen_ = false;
    std::unique_ptr<LiveQuery<std::vector<userdata::FavouriteSign>>> favourites_;
    std::unique_ptr<LiveQuery<ListsRead>> lists_;
    ResolveSigns resolver_;
};

}  // namespace korvala::ui
