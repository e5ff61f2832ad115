/*
 * Keeps two items in a secret store: the learner's API key, and an identifier for this
 * installation. Both classes pair a service and account name with a shared store that is never
 * null, and ask that store at each call instead of caching. They differ when nothing is stored:
 * the key is then simply absent, while the identifier is created, saved and returned.
 */
#include <cctype>
#include <stdexcept>
#include <utility>

#include "korvala/platform/SecretMemory.hpp"
#include "korvala/platform/Text.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/InstallIdentifier.hpp"

namespace korvala::practice {

using platform::SecretAccessibility;
using platform::SecretItem;
using platform::SecretLookup;
using platform::SecretRemoval;
using platform::SecretStore;

namespace {

// Hands the store back so the check can run inside a constructor's initialiser list; a null store
// throws before the object exists.
std::shared_ptr<SecretStore> required(std::shared_ptr<SecretStore> store) {
    if (!store)
        throw std::invalid_argument("a keychain item needs a secret store");
    return store;
}

bool removeItem(SecretStore& store, const SecretItem& item) {
    return store.remove(item) != SecretRemoval::failed;
}

std::string newLowerCaseUuid() {
    std::string text = platform::Uuid::random().string();
    // `tolower` is undefined for negative values, hence the detour through `unsigned char`.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

APIKeyStore::APIKeyStore(std::string service, std::string account,
                         std::shared_ptr<SecretStore> store)
    : item_{std::move(service), std::move(account)}, store_(required(std::move(store))) {}

APIKeyStore APIKeyStore::standard(std::shared_ptr<SecretStore> store) {
    return APIKeyStore(standardService, standardAccount, std::move(store));
}

// A failed read, an absent item and bytes that are not UTF-8 all give none, so callers cannot tell
// them apart. A returned key is the caller's to wipe, as `hasKey` does.
std::optional<std::string> APIKeyStore::key() const {
    auto lookup = store_->read(item_);
    if (lookup.status == SecretLookup::Status::found && platform::text::isValidUtf8(lookup.data))
        return std::move(lookup.data);
    platform::wipeSecret(lookup.data);
    return std::nullopt;
}

bool APIKeyStore::hasKey() const {
    auto found = key();
    if (!found)
        return false;
    platform::wipeSecret(*found);
    return true;
}

bool APIKeyStore::save(std::string_view key) {
    std::string trimmed = platform::text::trimWhitespaceAndNewlines(key);
    // Saving blank text such as " \n" removes the stored key, and the result then tells whether
    // the removal worked.
    if (trimmed.empty())
        return delete_();
    // The result is held back so that the trimmed copy is wiped whether or not the save succeeded.
    const bool saved =
        store_->save(item_, trimmed, SecretAccessibility::whenUnlockedThisDeviceOnly);
    platform::wipeSecret(trimmed);
    return saved;
}

bool APIKeyStore::delete_() {
    return removeItem(*store_, item_);
}

InstallIdentifier::InstallIdentifier(std::string service, std::string account,
                                     std::shared_ptr<SecretStore> store)
    : item_{std::move(service), std::move(account)}, store_(required(std::move(store))) {}

InstallIdentifier InstallIdentifier::standard(std::shared_ptr<SecretStore> store) {
    return InstallIdentifier(standardService, standardAccount, std::move(store));
}

std::optional<std::string> InstallIdentifier::identifier() const {
    auto lookup = store_->read(item_);
    switch (lookup.status) {
        case SecretLookup::Status::failed:
            // Locked or unreachable: the identifier may well exist, so do not mint another.
            return std::nullopt;
        case SecretLookup::Status::found:
            // Parsing only validates: the stored text is returned as it stands, without changing
            // its letter case.
            if (platform::Uuid::parse(lookup.data))
                return std::move(lookup.data);
            break;  // malformed: replace it
        case SecretLookup::Status::notFound:
            break;
    }
    std::string fresh = newLowerCaseUuid();
    // An identifier that could not be saved is not handed out, since the next call would mint a
    // different one and the same installation would appear under two.
    if (!store_->save(item_, fresh, SecretAccessibility::afterFirstUnlockThisDeviceOnly)) {
        return std::nullopt;
    }
    return fresh;
}

// After a successful removal, the next call to `identifier` mints a new one.
bool InstallIdentifier::delete_() {
    return removeItem(*store_, item_);
}

}  // namespace korvala::practice
