#pragma once
// What the saved-sign screens show when they are empty, and the sync note: plain values, so
// that the widgets only draw them.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "korvala/userdata/SyncStatus.hpp"

namespace korvala::ui {

/// The empty screens that show a dictionary sign's picture in place of a plain symbol.
enum class EmptyStateScreen { saved, recent, emptyList, recordings };
/// The fixed dictionary sign shown for each empty screen.
std::int64_t emptyStateSignID(EmptyStateScreen screen) noexcept;
/// The symbol shown until that sign's picture is there, or when it cannot be.
std::string emptyStateFallbackSymbol(EmptyStateScreen screen);

/// The one-line note for the sync states the learner can act on.
struct SyncNoteContent {
    std::string symbol;
    QString text;
    friend bool operator==(const SyncNoteContent&, const SyncNoteContent&) = default;
};
/// The note for `status`; nothing for the states the learner cannot act on.
std::optional<SyncNoteContent> syncNoteContent(const userdata::SyncStatus& status);

/// The note of a screen whose signs could not be looked up: its rows stay as they were.
SyncNoteContent signsUnreadableNote();

/// Which saved-sign screen is empty. `unavailable` stands for a list screen without a
/// user-data store: nothing can be said about the list then, least of all that it was deleted.
enum class SavedSignsKind { recent, favourites, emptyList, listGone, unavailable };

struct SavedEmptyContent {
    QString title;  ///< empty while busy
    QString description;
    std::string symbol;  ///< shown when there is no picture, or until it is loaded
    std::optional<EmptyStateScreen> picture;
    bool busy = false;  ///< a busy indicator takes the label's place
    std::optional<SyncNoteContent> note;
    friend bool operator==(const SavedEmptyContent&, const SavedEmptyContent&) = default;
};
SavedEmptyContent savedEmptyContent(SavedSignsKind kind, const userdata::SyncStatus& status);

/// The second line of a row whose sign the dictionary no longer has: "#57".
QString missingSignNumber(std::int64_t signID);

}  // namespace korvala::ui
