#pragma once
// What the screen of one learner's list shows and does: its entries in the learner's order
// with their summaries, removal of entries (one or several) and reordering. Without a store it
// says the lists are unavailable rather than that this one was deleted. Main thread only.
#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/saved/ResolveSigns.hpp"
#include "korvala/ui/saved/SavedReads.hpp"
#include "korvala/ui/saved/SavedSignsContent.hpp"

namespace korvala::ui {

class SignListScreenModel : public QObject {
    Q_OBJECT
  public:
    enum class State { unavailable, listGone, emptyList, entries };
    struct Parts {
        userdata::Uuid listID;
        userdata::UserDataStore* userData = nullptr;
        DictionaryHandle* dictionary = nullptr;  ///< required
        Executor* mainThread = nullptr;          ///< required
        Worker* worker = nullptr;                ///< required
        ResolveSigns::Lookup lookup;             ///< tests only
    };
    explicit SignListScreenModel(Parts parts, QObject* parent = nullptr);

    const userdata::Uuid& listID() const noexcept { return listID_; }
    /// Shows another list in the same place (a browser column switching lists).
    void setListID(const userdata::Uuid& listID);

    State state() const;
    /// The empty state's kind for the three empty states.
    std::optional<SavedSignsKind> emptyKind() const;
    const userdata::SignList* list() const;
    /// The list's name verbatim; empty while there is no list.
    QString title() const;
    /// By order.
    const std::vector<userdata::SignListEntry>& entries() const noexcept { return entries_; }
    std::vector<std::int64_t> ids() const;
    ResolveSigns& resolver() noexcept { return resolver_; }
    /// Whether entries can be moved: a store and at least two entries.
    bool canReorder() const { return userData_ && entries_.size() > 1; }

    void remove(const userdata::SignListEntry& entry);
    /// Removes the entries at these offsets, collected before the first removal.
    void removeRows(const std::set<std::size_t>& offsets);
    /// Moves the entries at `offsets` to the gap `destination`, both counted before the move.
    void move(const std::set<std::size_t>& offsets, std::size_t destination);

  signals:
    void changed();

  private:
    void makeQuery(Executor& mainThread);
    void refresh();

    userdata::Uuid listID_;
    userdata::UserDataStore* userData_;
    Executor& mainThread_;
    std::unique_ptr<LiveQuery<ListsRead>> query_;
    std::vector<userdata::SignListEntry> entries_;
    ResolveSigns resolver_;
};

}  // namespace korvala::ui
