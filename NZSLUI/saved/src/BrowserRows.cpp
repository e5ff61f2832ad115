/*
 * Works out what a browser list shows and does, without any widgets: row ids, the second line,
 * filtering and the selected row. The model remembers only the id of the row last chosen, while
 * the navigator's history holds the sign, so the selection is worked out from both on each call.
 * Removing and moving are handed to callbacks, and an unset callback means the list does not offer
 * that action.
 */
#include "korvala/ui/saved/BrowserRows.hpp"

#include "korvala/data/DictionaryStore.hpp"

namespace korvala::ui {

// The prefix keeps the two kinds of id apart: sign 7 gives "sign:7" and an entry with row 7 gives
// "entry:7".
std::string BrowserRow::signRowID(std::int64_t signID) {
    return "sign:" + std::to_string(signID);
}

std::string BrowserRow::entryRowID(const userdata::PersistentIdentifier& entry) {
    return "entry:" + std::to_string(entry.row);
}

std::optional<std::string> browserSecondLine(const data::SignSummary& sign) {
    if (sign.minorGloss)
        return sign.minorGloss;
    if (sign.maoriGloss && data::DictionaryStore::normalise(*sign.maoriGloss) !=
                               data::DictionaryStore::normalise(sign.gloss))
        return sign.maoriGloss;
    return std::nullopt;
}

// A filter that normalises to nothing returns the rows untouched, including those without a
// summary. Any other filter drops those, as they have no text to match.
std::vector<BrowserRow> filtered(const std::vector<BrowserRow>& rows, const std::string& filter) {
    const std::string wanted = data::DictionaryStore::normalise(filter);
    if (wanted.empty())
        return rows;
    auto holds = [&](const std::optional<std::string>& text) {
        return text && data::DictionaryStore::normalise(*text).find(wanted) != std::string::npos;
    };
    std::vector<BrowserRow> out;
    for (const auto& row : rows) {
        if (!row.summary)
            continue;
        const auto& s = *row.summary;
        if (holds(s.gloss) || holds(s.minorGloss) || holds(s.maoriGloss))
            out.push_back(row);
    }
    return out;
}

// One sign may stand in several rows, so the chosen row is preferred over the first match. With
// signs 5, 9, 5, current sign 5 and the third row chosen, the result is 2; once that row's id is
// gone it is 0.
std::optional<std::size_t> BrowserSignListModel::selectedRow(const MacNavigator& navigator) const {
    const auto& current = navigator.history().current;
    if (!current)
        return std::nullopt;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].signID != *current)
            continue;
        if (chosen_ && rows_[i].id == *chosen_)
            return i;
        if (!first)
            first = i;
    }
    return first;
}

void BrowserSignListModel::choose(std::size_t row, MacNavigator& navigator) {
    if (row >= rows_.size())
        return;
    // Set before the history, so that anything asking for selectedRow() while the history changes
    // already gets this row.
    chosen_ = rows_[row].id;
    SignHistory fresh;
    fresh.start(rows_[row].signID);
    navigator.setHistory(fresh);
}

std::optional<RowRemoval> BrowserSignListModel::removal(std::size_t row) const {
    if (row >= rows_.size() || !remove_ || removalTitle_.isEmpty())
        return std::nullopt;
    // The action holds copies of the callback and the row, so it still acts on the same row after
    // the rows have been replaced.
    return RowRemoval{removalTitle_, [remove = remove_, target = rows_[row]] { remove(target); }};
}

void BrowserSignListModel::move(const std::set<std::size_t>& offsets, std::size_t to) const {
    if (move_ && !offsets.empty())
        move_(offsets, to);
}

}  // namespace korvala::ui
