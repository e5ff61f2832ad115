#pragma once
// The learner's own API key for the remote scorer, kept in the keyring.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/SecretStore.hpp"

namespace korvala::practice {

class APIKeyStore {
  public:
    static constexpr const char* standardService = "nz.korvala.practice";
    static constexpr const char* standardAccount = "scoring-api-key";

    APIKeyStore(std::string service, std::string account,
                std::shared_ptr<platform::SecretStore> store);
    /// The standard item in the given store.
    static APIKeyStore standard(std::shared_ptr<platform::SecretStore> store);

    const std::string& service() const noexcept { return item_.service; }
    const std::string& account() const noexcept { return item_.account; }

    /// The stored key as stored; none when there is no item, the keyring refuses, or the data
    /// is not UTF-8.
    std::optional<std::string> key() const;
    bool hasKey() const;
    /// Stores the key without white space and line breaks at its ends, replacing the old one in
    /// one step (a failed save keeps the old key). Text with nothing left removes the key. True
    /// when the keyring now holds what was asked.
    bool save(std::string_view key);
    /// Removes the key; true when it is gone or was never there. (`delete` is a C++ keyword.)
    bool delete_();

  private:
    platform::SecretItem item_;
    std::shared_ptr<platform::SecretStore> store_;
};

}  // namespace korvala::practice
