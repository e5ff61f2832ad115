#pragma once
// Records decoded straight from a running statement, for the store's hot paths.
#include <cstdint>
#include <unordered_set>

#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignSummary.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

/// A summary from a row whose columns are, in this order: id, gloss, minor, maori, picture,
/// location_identifier, precedence (as every summary statement of the store selects them).
/// The same fields as `SignSummary::fromRow`.
SignSummary summaryFromColumns(const platform::sql::Cursor& cursor);

/// An example from a row whose columns are, in this order: word_id, display_order, sentence,
/// translation, video. The same fields as `SignExample::fromRow`.
SignExample exampleFromColumns(const platform::sql::Cursor& cursor,
                               const std::unordered_set<std::int64_t>& knownSignIDs);

}  // namespace korvala::data
