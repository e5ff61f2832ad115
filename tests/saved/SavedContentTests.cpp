#include <gtest/gtest.h>

#include "korvala/ui/saved/SavedSignsContent.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::ui {
namespace {

using userdata::SyncStatus;
using Kind = SavedSignsKind;

const QString kChoose = "Choose a sync folder in Settings to keep these on your other computers.";
const QString kFull = "Your sync folder is full, so new saves stay on this computer.";

TEST(SyncStatusNote, OnlyTheStatesTheLearnerCanActOnHaveANote) {
    struct Case {
        SyncStatus status;
        std::optional<SyncNoteContent> note;
    };
    const Case cases[] = {
        {SyncStatus::notSignedIn(), SyncNoteContent{"icloud.slash", kChoose}},
        {SyncStatus::quotaExceeded(), SyncNoteContent{"exclamationmark.icloud", kFull}},
        {SyncStatus::starting(), std::nullopt},
        {SyncStatus::upToDate(), std::nullopt},
        {SyncStatus::restricted(), std::nullopt},
        {SyncStatus::failed("no network"), std::nullopt},
        // A folder that cannot be written keeps saves here, as a full one does.
        {SyncStatus::failed(std::string(userdata::SyncFolderBackend::cannotWriteText)),
         SyncNoteContent{"exclamationmark.icloud",
                         "Your sync folder cannot be written to, so new saves stay on this "
                         "computer."}},
        // Nor does a disk too full to bring the other computers' changes in.
        {SyncStatus::failed(std::string(userdata::SyncFolderBackend::noRoomText)),
         SyncNoteContent{"exclamationmark.icloud",
                         "This computer's disk is nearly full, so changes from your other "
                         "computers are not brought in."}},
        // Nor a journal of another computer's that was refused.
        {SyncStatus::failed(std::string(userdata::SyncFolderBackend::skippedJournalText)),
         SyncNoteContent{"exclamationmark.icloud",
                         "A journal in the sync folder could not be read and was skipped."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncNoteContent(c.status), c.note) << static_cast<int>(c.status.kind());
}

TEST(SavedSignsEmptyState, EachKindAndSyncStatusHasItsTexts) {
    struct Case {
        Kind kind;
        SyncStatus status;
        QString title;
        QString description;
        std::string symbol;
        std::optional<EmptyStateScreen> picture;
        bool busy;
        bool note;
    };
    const QString saved = "Signs you save will appear here, on all your devices.";
    const Case cases[] = {
        {Kind::recent, SyncStatus::notSignedIn(), "Nothing looked up yet",
         "Signs you open will appear here, so you can find them again.", "clock",
         EmptyStateScreen::recent, false, false},
        {Kind::favourites, SyncStatus::starting(), "",
         "Checking your sync folder for anything you have saved…", "", std::nullopt, true, false},
        {Kind::favourites, SyncStatus::notSignedIn(), "Nothing saved yet", saved, "bookmark",
         EmptyStateScreen::saved, false, true},
        {Kind::favourites, SyncStatus::quotaExceeded(), "Nothing saved yet", saved, "bookmark",
         EmptyStateScreen::saved, false, true},
        {Kind::favourites, SyncStatus::upToDate(), "Nothing saved yet", saved, "bookmark",
         EmptyStateScreen::saved, false, false},
        {Kind::favourites, SyncStatus::failed("x"), "Nothing saved yet", saved, "bookmark",
         EmptyStateScreen::saved, false, false},
        {Kind::favourites, SyncStatus::restricted(), "Nothing saved yet", saved, "bookmark",
         EmptyStateScreen::saved, false, false},
        {Kind::emptyList, SyncStatus::notSignedIn(), "This list is empty",
         "Add signs to it from any sign’s page, or by right-clicking one.", "list.bullet",
         EmptyStateScreen::emptyList, false, false},
        {Kind::listGone, SyncStatus::upToDate(), "This list is no longer here",
         "It may have been deleted on another device.", "questionmark.circle", std::nullopt, false,
         false},
        {Kind::unavailable, SyncStatus::upToDate(), "Your lists can’t be opened",
         "Korvala could not open the place where your saved signs are kept.",
         "exclamationmark.triangle", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " / " + std::to_string(int(c.status.kind())));
        const auto content = savedEmptyContent(c.kind, c.status);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.description, c.description);
        EXPECT_EQ(content.symbol, c.symbol);
        EXPECT_EQ(content.picture, c.picture);
        EXPECT_EQ(content.busy, c.busy);
        EXPECT_EQ(content.note.has_value(), c.note);
        if (c.note) {
            EXPECT_EQ(content.note, syncNoteContent(c.status));
        }
    }
}

TEST(EmptyStateSign, EachScreenHasItsSignAndSymbol) {
    EXPECT_EQ(emptyStateSignID(EmptyStateScreen::saved), 3727);
    EXPECT_EQ(emptyStateSignID(EmptyStateScreen::recent), 970);
    EXPECT_EQ(emptyStateSignID(EmptyStateScreen::emptyList), 1359);
    EXPECT_EQ(emptyStateSignID(EmptyStateScreen::recordings), 2706);
    EXPECT_EQ(emptyStateFallbackSymbol(EmptyStateScreen::recordings), "video");
    EXPECT_EQ(missingSignNumber(57), "#57");
}

}  // namespace
}  // namespace korvala::ui
