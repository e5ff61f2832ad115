#pragma once
// What the Recent screen shows and does: the history newest first with its summaries, single
// and multiple removal, and clearing. Store errors are dropped; the live read shows what the
// store holds. Main thread only.
#include <QObject>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/saved/ResolveSigns.hpp"
#include "korvala/ui/saved/SavedReads.hpp"

namespace korvala::ui {

class RecentScreenModel : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        userdata::UserDataStore* userData = nullptr;
        userdata::UserDataStore* queryContainer = nullptr;
        DictionaryHandle* dictionary = nullptr;  ///< required
        Executor* mainThread = nullptr;          ///< required
        Worker* worker = nullptr;                ///< required
        ResolveSigns::Lookup lookup;             ///< tests only
    };
    explicit RecentScreenModel(Parts parts, QObject* parent = nullptr);

    /// Newest first, one row per sign.
    const std::vector<userdata::ViewedSign>& viewed() const { return viewed_->value(); }
    std::vector<std::int64_t> ids() const;
    bool isEmpty() const { return viewed().empty(); }
    ResolveSigns& resolver() noexcept { return resolver_; }

    void remove(std::int64_t signID);
    /// Removes the signs at these offsets of `viewed()`, collected before the first removal.
    void removeRows(const std::set<std::size_t>& offsets);
    void clearHistory();

  signals:
    void changed();

  private:
    userdata::UserDataStore* userData_;
    std::unique_ptr<LiveQuery<std::vector<userdata::ViewedSign>>> viewed_;
    ResolveSigns resolver_;
};

}  // namespace korvala::ui
