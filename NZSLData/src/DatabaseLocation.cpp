/*
 * Settles which folder holds a dictionary and words the errors for when none can be used there. A
 * location comes from a given path or from the "Dictionary" folder inside an app group's
 * container, and the second route throws when the platform yields no container. Each error factory
 * hands the shared constructor its case and just the value that case needs, and the constructor
 * composes the message once.
 */
#include "korvala/data/DatabaseLocation.hpp"

#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/platform/GroupContainer.hpp"

namespace korvala::data {

namespace {
// A folder named with or without a trailing slash is the same folder.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path directory) {
    auto text = directory.string();
    // The size test keeps the root folder whole: "/a//" becomes "/a", while "///" stops at "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text);
}
}  // namespace

DatabaseLocation::DatabaseLocation(std::filesystem::path directory)
    : directory_(withoutTrailingSeparator(std::move(directory))) {}

DatabaseLocation DatabaseLocation::sharedContainer(std::string_view identifier) {
    auto container = platform::groupContainer(identifier);
    if (!container)
        throw DictionaryStoreError::appGroupUnavailable(std::string(identifier));
    return DatabaseLocation(*container / "Dictionary");
}

DictionaryStoreError::DictionaryStoreError(Case c, std::string text, std::filesystem::path url)
    : case_(c), text_(std::move(text)), url_(std::move(url)) {
    // Reads the members, not the parameters, because text and url have already been moved from by
    // the time the body runs.
    switch (case_) {
        case Case::appGroupUnavailable:
            message_ = "The app group " + text_ +
                       " is unavailable. Check the App Groups capability and that the identifier "
                       "matches Config/Korvala.entitlements.";
            break;
        case Case::unusableDatabase:
            message_ = "The dictionary database is unusable: " + text_;
            break;
        case Case::notInstalled:
            message_ =
                "No dictionary is installed at " + url_.string() + ". Open the app once first.";
            break;
    }
}

DictionaryStoreError DictionaryStoreError::appGroupUnavailable(std::string identifier) {
    return DictionaryStoreError(Case::appGroupUnavailable, std::move(identifier), {});
}

DictionaryStoreError DictionaryStoreError::unusableDatabase(std::string reason) {
    return DictionaryStoreError(Case::unusableDatabase, std::move(reason), {});
}

DictionaryStoreError DictionaryStoreError::notInstalled(std::filesystem::path url) {
    return DictionaryStoreError(Case::notInstalled, {}, std::move(url));
}

}  // namespace korvala::data
