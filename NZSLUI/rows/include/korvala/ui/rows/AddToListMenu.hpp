#pragma once
// The submenu that puts one sign into one of the learner's lists (content: AddToListContent).
// It follows a live read of the lists, so a list made, renamed or filled elsewhere shows at once.
#include <QMenu>
#include <cstdint>
#include <vector>

#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/rows/AddToListEntries.hpp"
#include "korvala/ui/rows/RowContext.hpp"

namespace korvala::ui {

class AddToListMenu : public QMenu {
    Q_OBJECT
  public:
    /// The lists as read, compared by what the menu shows of them.
    struct Lists {
        std::vector<userdata::SignList> lists;
        friend bool operator==(const Lists& a, const Lists& b);
    };

    AddToListMenu(std::int64_t signID, const RowContext& context, QWidget* parent = nullptr);

    const std::vector<AddToListEntry>& entries() const noexcept { return entries_; }

  private:
    void rebuild();

    std::int64_t signID_;
    userdata::UserDataStore* store_;
    LiveQuery<Lists>* lists_ = nullptr;
    std::vector<AddToListEntry> entries_;
};

}  // namespace korvala::ui
