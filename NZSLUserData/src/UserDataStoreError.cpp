/*
 * Turns an error case, with its path and detail, into the sentence kept in the error. The
 * constructor stores all three first and then builds the text from them once, so the message is
 * fixed from then on.
 */
#include "korvala/userdata/UserDataStoreError.hpp"

namespace korvala::userdata {

namespace {
std::string messageFor(UserDataStoreError::Case kind, const std::filesystem::path& path,
                       const std::string& detail) {
    using C = UserDataStoreError::Case;
    const std::string p = path.string();
    switch (kind) {
        case C::noDataFolder:
            return "No folder for saved data: set XDG_DATA_HOME or HOME.";
        case C::unusableDatabase:
            // The detail sits inside a sentence that brings its own brackets and full stop, so a
            // detail ending in a full stop would show two marks.
            return "The saved-data file at " + p + " cannot be used (" + detail +
                   "). It has been left as it is.";
        case C::unavailable:
            return "The saved data at " + p + " cannot be opened now: " + detail +
                   ". It has been left as it is.";
        case C::readOnlyDatabase:
            return "The saved-data file at " + p + " is read-only. It has been left as it is.";
        case C::readOnlyDisk:
            return "The saved-data file at " + p +
                   " is on a disk that cannot be written to. It has been left as it is.";
        case C::diskFull:
            return "The disk holding the saved-data file at " + p +
                   " is full. It has been left as it is.";
        case C::newerSchema:
            return "The saved-data file at " + p +
                   " was written by a newer version of Korvala. It has been left as it is.";
        case C::listNotFound:
            return "The list is no longer there.";
        case C::entryNotFound:
            return "The sign is no longer in that list.";
        case C::invalidPositions:
            return "Cannot move those signs: " + detail + ".";
    }
    // Reached only when `kind` holds none of the values above. With no `default`, a compiler can
    // warn when a new case gets no sentence.
    return detail;
}
}  // namespace

// `messageFor` reads the members because the parameters have already been moved from. Members are
// initialised in the order the class declares them, so `message_` must stay declared after the
// other three.
UserDataStoreError::UserDataStoreError(Case kind, std::filesystem::path path, std::string detail)
    : kind_(kind),
      path_(std::move(path)),
      detail_(std::move(detail)),
      message_(messageFor(kind_, path_, detail_)) {}

}  // namespace korvala::userdata
