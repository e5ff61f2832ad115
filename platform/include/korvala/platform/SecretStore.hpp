#pragma once
// Where the small secrets live (the learner's API key, the install identifier): items named by
// a service and an account. `SecretServiceStore` is the desktop keyring (the Secret Service,
// through libsecret); `MemorySecretStore` keeps items in memory, for tests. Values are never
// logged, written to files or put into error texts.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvala::platform {

struct SecretItem {
    std::string service;
    std::string account;
    friend bool operator==(const SecretItem&, const SecretItem&) = default;
    friend auto operator<=>(const SecretItem&, const SecretItem&) = default;
};

/// When an item may be read. The Secret Service only knows a collection's lock state, so there
/// both mean "while the keyring is unlocked"; the value is kept for stores that can tell.
enum class SecretAccessibility { whenUnlockedThisDeviceOnly, afterFirstUnlockThisDeviceOnly };

struct SecretLookup {
    enum class Status {
        found,
        notFound,
        failed,  ///< the store could not answer (locked, no service, refused): not "missing"
    };
    Status status = Status::notFound;
    std::string data;  ///< the stored bytes when found
};

enum class SecretRemoval { removed, notFound, failed };

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    virtual SecretLookup read(const SecretItem& item) = 0;
    /// Stores `data` under `item`, replacing any item with the same service and account in one
    /// step: when it fails, the previous value is still there. True on success.
    virtual bool save(const SecretItem& item, std::string_view data,
                      SecretAccessibility accessibility) = 0;
    virtual SecretRemoval remove(const SecretItem& item) = 0;
};

/// Items in memory. Each operation can be made to fail, to stand for a locked keyring.
class MemorySecretStore final : public SecretStore {
  public:
    SecretLookup read(const SecretItem& item) override;
    bool save(const SecretItem& item, std::string_view data,
              SecretAccessibility accessibility) override;
    SecretRemoval remove(const SecretItem& item) override;

    void setFailsReads(bool fails);
    void setFailsSaves(bool fails);
    void setFailsRemovals(bool fails);

    /// Puts raw bytes in place without any check (for malformed-item cases).
    void put(const SecretItem& item, std::string data,
             SecretAccessibility accessibility = SecretAccessibility::whenUnlockedThisDeviceOnly);
    std::optional<SecretAccessibility> accessibility(const SecretItem& item) const;
    std::size_t itemCount() const;
    std::size_t readCount() const;
    std::size_t saveCount() const;

  private:
    mutable std::mutex mutex_;
    std::map<SecretItem, std::pair<std::string, SecretAccessibility>> items_;
    bool failsReads_ = false;
    bool failsSaves_ = false;
    bool failsRemovals_ = false;
    std::size_t reads_ = 0;
    std::size_t saves_ = 0;
};

}  // namespace korvala::platform
