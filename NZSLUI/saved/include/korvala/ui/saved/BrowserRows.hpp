#pragma once
// The rows of the desktop browser's middle column and what the column does with them, apart
// from drawing: the text filter of the saved-sign columns, the selection (the navigator's
// current sign), and the row a context menu or a removal acts on. Rows are told apart by their
// own identity, not by their sign: a list may hold a sign twice, and each copy is its own row.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvala/data/SignSummary.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/navigation/MacNavigator.hpp"
#include "korvala/userdata/RecordType.hpp"

namespace korvala::ui {

struct BrowserRow {
    std::string id;  ///< unique within the column
    std::int64_t signID = 0;
    std::optional<data::SignSummary> summary;
    /// Without a summary: the sign has not been looked up yet (rather than missing from the
    /// dictionary).
    bool pending = false;
    friend bool operator==(const BrowserRow&, const BrowserRow&) = default;

    /// The identity of a row that stands for a sign (dictionary, recent, favourites).
    static std::string signRowID(std::int64_t signID);
    /// The identity of a row that stands for a list entry.
    static std::string entryRowID(const userdata::PersistentIdentifier& entry);
};

/// The second line of a browser row: the minor gloss, else a Māori gloss that says more than
/// the gloss (not the gloss written again in another case, spacing or macrons); none otherwise.
std::optional<std::string> browserSecondLine(const data::SignSummary& sign);

/// The rows whose gloss, minor gloss or Māori gloss holds the filter (each normalised as the
/// dictionary normalises a term), in their order; every row when the normalised filter is
/// empty. A row without a summary stays only then.
std::vector<BrowserRow> filtered(const std::vector<BrowserRow>& rows, const std::string& filter);

/// The column's rows and the actions it hands the list. Main thread only.
class BrowserSignListModel {
  public:
    using Remove = std::function<void(const BrowserRow&)>;
    using Move = std::function<void(const std::set<std::size_t>& offsets, std::size_t to)>;

    void setRows(std::vector<BrowserRow> rows) { rows_ = std::move(rows); }
    const std::vector<BrowserRow>& rows() const noexcept { return rows_; }
    void setRemoval(QString title, Remove remove) {
        removalTitle_ = std::move(title);
        remove_ = std::move(remove);
    }
    void setMove(Move move) { move_ = std::move(move); }
    bool canMove() const noexcept { return static_cast<bool>(move_); }

    /// The selected row: the one chosen last, while it still shows the current sign, else the
    /// first row of the current sign; none when the current sign is not in the rows.
    std::optional<std::size_t> selectedRow(const MacNavigator& navigator) const;
    /// Choosing a row restarts the sign history at its sign.
    void choose(std::size_t row, MacNavigator& navigator);
    /// The removal entry for this row, acting on this row itself; none without a removal.
    std::optional<RowRemoval> removal(std::size_t row) const;
    /// Hands a drop to the column; ignored without a move action.
    void move(const std::set<std::size_t>& offsets, std::size_t to) const;

  private:
    std::vector<BrowserRow> rows_;
    QString removalTitle_;
    Remove remove_;
    Move move_;
    std::optional<std::string> chosen_;
};

}  // namespace korvala::ui
