#pragma once
// The one set of data roles every painted row model answers and every row delegate reads, so
// that a gloss, a second line or a picture is asked for by one name in every list. QtCore only.
#include <Qt>

namespace korvala::ui {

/// The data roles of painted rows, beside Qt's own. Qt::AccessibleTextRole holds the whole row
/// as read aloud. A model answers Qt::DisplayRole with the first line only where the view's
/// type-ahead may land on the row; the delegates paint the first line from `RowTextRole`.
enum RowRole : int {
    /// How the row is drawn: the model's own look or kind, as an int.
    RowLookRole = Qt::UserRole + 64,
    /// The first line: a sign's gloss, an example's translation, a heading, a note, a list's
    /// name.
    RowTextRole,
    /// The second line: a sign's minor gloss, an example's sentence in capitals, a missing
    /// sign's number, a list's entry count.
    RowSecondRole,
    /// The second line is a Māori gloss (serif italic).
    RowSecondItalicRole,
    /// A sign row's picture name; none or empty for the placeholder.
    RowPictureRole,
    /// The sign the row opens (qlonglong).
    RowSignIDRole,
    /// A note's icon.
    RowSymbolRole,
    /// The third line: an example's "in <gloss>".
    RowThirdRole,
};

}  // namespace korvala::ui
