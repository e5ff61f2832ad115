#pragma once
// The desktop keyring through the Secret Service (libsecret). Items carry the attributes
// "service" and "account" under the schema "nz.korvala.Secret"; lookups match only items of
// that schema.
#include <string>

#include "korvala/platform/SecretStore.hpp"

namespace korvala::platform {

class SecretServiceStore final : public SecretStore {
  public:
    /// The collection new items go into: the alias "default" (the login keyring) unless told
    /// otherwise; "session" is the keyring's in-memory collection, gone at log-out.
    explicit SecretServiceStore(std::string collection = "default");

    SecretLookup read(const SecretItem& item) override;
    bool save(const SecretItem& item, std::string_view data,
              SecretAccessibility accessibility) override;
    SecretRemoval remove(const SecretItem& item) override;

  private:
    std::string collection_;
};

}  // namespace korvala::platform
