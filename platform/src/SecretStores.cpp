/*
 * Keeps secrets under a service and account pair in two stores with the same read, save and remove
 * calls. One is a map in memory that counts its reads and saves and can be told to fail; the other
 * passes the calls to the desktop's Secret Service through libsecret. Both answer with a status,
 * so a caller can tell a secret that is absent from a store that failed.
 */
#include <libsecret/secret.h>

#include <utility>

#include "korvala/platform/SecretServiceStore.hpp"
#include "korvala/platform/SecretStore.hpp"

namespace korvala::platform {

// --- in memory ---

SecretLookup MemorySecretStore::read(const SecretItem& item) {
    std::lock_guard lock(mutex_);
    // Counted before the failure switch, so a read made to fail still shows in readCount.
    ++reads_;
    if (failsReads_)
        return {SecretLookup::Status::failed, {}};
    const auto found = items_.find(item);
    if (found == items_.end())
        return {SecretLookup::Status::notFound, {}};
    return {SecretLookup::Status::found, found->second.first};
}

bool MemorySecretStore::save(const SecretItem& item, std::string_view data,
                             SecretAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    // Like reads, saves that are made to fail are counted; the stored item then stays as it was.
    ++saves_;
    if (failsSaves_)
        return false;
    items_[item] = {std::string(data), accessibility};
    return true;
}

SecretRemoval MemorySecretStore::remove(const SecretItem& item) {
    std::lock_guard lock(mutex_);
    if (failsRemovals_)
        return SecretRemoval::failed;
    return items_.erase(item) ? SecretRemoval::removed : SecretRemoval::notFound;
}

// The three switches are independent and stay set until changed back; the items themselves are not
// touched.
void MemorySecretStore::setFailsReads(bool fails) {
    std::lock_guard lock(mutex_);
    failsReads_ = fails;
}
void MemorySecretStore::setFailsSaves(bool fails) {
    std::lock_guard lock(mutex_);
    failsSaves_ = fails;
}
void MemorySecretStore::setFailsRemovals(bool fails) {
    std::lock_guard lock(mutex_);
    failsRemovals_ = fails;
}

// Places an item directly: it works while saves are set to fail and leaves saveCount unchanged.
void MemorySecretStore::put(const SecretItem& item, std::string data,
                            SecretAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    items_[item] = {std::move(data), accessibility};
}

// Gives the accessibility of the latest save or put for the item, or nullopt if there is none, and
// does not count as a read.
std::optional<SecretAccessibility> MemorySecretStore::accessibility(const SecretItem& item) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(item);
    if (found == items_.end())
        return std::nullopt;
    return found->second.second;
}

std::size_t MemorySecretStore::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}
std::size_t MemorySecretStore::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}
std::size_t MemorySecretStore::saveCount() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

// --- Secret Service ---

namespace {

// The attribute names here must match the ones passed in the lookup, store and clear calls below,
// or libsecret rejects the call. The schema is a static because libsecret takes it by pointer.
const SecretSchema* korvalaSchema() {
    static const SecretSchema schema = [] {
        // Zeroing leaves the remaining attribute slots without a name, which is how libsecret
        // finds the end of the list.
        SecretSchema s{};
        s.name = "nz.korvala.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Frees a GError at scope end; the error's text never carries a secret, but it is not shown
// anywhere either: callers get a status.
struct ErrorSlot {
    // GLib expects the slot to be null before a call that may fill it.
    GError* error = nullptr;
    ~ErrorSlot() {
        if (error)
            g_error_free(error);
    }
};

}  // namespace

SecretServiceStore::SecretServiceStore(std::string collection)
    : collection_(std::move(collection)) {}

SecretLookup SecretServiceStore::read(const SecretItem& item) {
    ErrorSlot slot;
    // The attributes are a variable argument list of name and value pairs, which the closing
    // nullptr ends.
    SecretValue* value = secret_password_lookup_binary_sync(
        korvalaSchema(), nullptr, &slot.error, "service", item.service.c_str(), "account",
        item.account.c_str(), nullptr);
    // The error is looked at first, because a null value alone would also mean that nothing was
    // found.
    if (slot.error) {
        if (value)
            secret_value_unref(value);
        return {SecretLookup::Status::failed, {}};
    }
    if (!value)
        return {SecretLookup::Status::notFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, so zero bytes inside the secret survive, and before the unref below, which
    // may free the bytes.
    SecretLookup result{SecretLookup::Status::found,
                        std::string(bytes ? bytes : "", bytes ? length : 0)};
    secret_value_unref(value);
    return result;
}

bool SecretServiceStore::save(const SecretItem& item, std::string_view data, SecretAccessibility) {
    // Storing under the same attributes replaces the existing item inside the keyring daemon,
    // in one step: there is no moment without a stored value.
    SecretValue* value =
        secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
    // The label is what a keyring program shows; lookups go by the attributes, not by it.
    const std::string label = item.service + " (" + item.account + ")";
    ErrorSlot slot;
    const gboolean stored = secret_password_store_binary_sync(
        korvalaSchema(), collection_.c_str(), label.c_str(), value, nullptr, &slot.error, "service",
        item.service.c_str(), "account", item.account.c_str(), nullptr);
    // Drops this function's reference whether or not the store succeeded.
    secret_value_unref(value);
    return stored && !slot.error;
}

SecretRemoval SecretServiceStore::remove(const SecretItem& item) {
    ErrorSlot slot;
    // The call returns false both when it fails and when nothing matched; the error slot tells the
    // two apart.
    const gboolean removed =
        secret_password_clear_sync(korvalaSchema(), nullptr, &slot.error, "service",
                                   item.service.c_str(), "account", item.account.c_str(), nullptr);
    if (slot.error)
        return SecretRemoval::failed;
    return removed ? SecretRemoval::removed : SecretRemoval::notFound;
}

}  // namespace korvala::platform
