#include "korvala/ui/saved/SavedSignsContent.hpp"

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::ui {

namespace {
struct ScreenPicture {
    std::int64_t signID;
    const char* symbol;
};
// Indexed by the screen's position in the enumeration.
constexpr ScreenPicture kPictures[] = {
    {3727, "bookmark"}, {970, "clock"}, {1359, "list.bullet"}, {2706, "video"}};
}  // namespace

std::int64_t emptyStateSignID(EmptyStateScreen screen) noexcept {
    return kPictures[static_cast<int>(screen)].signID;
}

std::string emptyStateFallbackSymbol(EmptyStateScreen screen) {
    return kPictures[static_cast<int>(screen)].symbol;
}

std::optional<SyncNoteContent> syncNoteContent(const userdata::SyncStatus& status) {
    using Case = userdata::SyncStatus::Case;
    switch (status.kind()) {
        case Case::quotaExceeded:
            return SyncNoteContent{
                "exclamationmark.icloud",
                localised("Your sync folder is full, so new saves stay on this computer.")};
        case Case::notSignedIn:
            return SyncNoteContent{
                "icloud.slash",
                localised("Choose a sync folder in Settings to keep these on your other "
                          "computers.")};
        case Case::failed:
            // A folder that cannot be written, or a disk too full to bring changes in, is
            // something the learner can mend, as a full folder; a journal that was skipped
            // leaves another computer's changes out until it is mended there.
            if (status.text() == userdata::SyncFolderBackend::cannotWriteText ||
                status.text() == userdata::SyncFolderBackend::noRoomText ||
                status.text() == userdata::SyncFolderBackend::skippedJournalText)
                return SyncNoteContent{"exclamationmark.icloud",
                                       localised(QString::fromStdString(status.text()))};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

SavedEmptyContent savedEmptyContent(SavedSignsKind kind, const userdata::SyncStatus& status) {
    SavedEmptyContent out;
    switch (kind) {
        case SavedSignsKind::recent:
            out.title = localised("Nothing looked up yet");
            out.description =
                localised("Signs you open will appear here, so you can find them again.");
            out.picture = EmptyStateScreen::recent;
            break;
        case SavedSignsKind::favourites:
            if (status.kind() == userdata::SyncStatus::Case::starting) {
                out.busy = true;
                out.description =
                    localised("Checking your sync folder for anything you have saved…");
                return out;
            }
            out.title = localised("Nothing saved yet");
            out.description = localised("Signs you save will appear here, on all your devices.");
            out.picture = EmptyStateScreen::saved;
            out.note = syncNoteContent(status);
            break;
        case SavedSignsKind::emptyList:
            out.title = localised("This list is empty");
            out.description =
                localised("Add signs to it from any sign’s page, or by right-clicking one.");
            out.picture = EmptyStateScreen::emptyList;
            break;
        case SavedSignsKind::listGone:
            out.title = localised("This list is no longer here");
            out.description = localised("It may have been deleted on another device.");
            out.symbol = "questionmark.circle";
            return out;
        case SavedSignsKind::unavailable:
            out.title = localised("Your lists can’t be opened");
            out.description =
                localised("Korvala could not open the place where your saved signs are kept.");
            out.symbol = "exclamationmark.triangle";
            return out;
    }
    out.symbol = emptyStateFallbackSymbol(*out.picture);
    return out;
}

SyncNoteContent signsUnreadableNote() {
    return {"exclamationmark.triangle", localised("The signs could not be read.")};
}

QString missingSignNumber(std::int64_t signID) {
    return QStringLiteral("#") + QString::number(signID);
}

}  // namespace korvala::ui
