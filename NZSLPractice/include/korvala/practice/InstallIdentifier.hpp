#pragma once
// A random identifier of this installation, kept in the keyring and sent with every answer to
// the hosted scorer.
#include <memory>
#include <optional>
#include <string>

#include "korvala/platform/SecretStore.hpp"

namespace korvala::practice {

class InstallIdentifier {
  public:
    static constexpr const char* standardService = "nz.korvala.install";
    static constexpr const char* standardAccount = "install-id";

    InstallIdentifier(std::string service, std::string account,
                      std::shared_ptr<platform::SecretStore> store);
    static InstallIdentifier standard(std::shared_ptr<platform::SecretStore> store);

    const std::string& service() const noexcept { return item_.service; }
    const std::string& account() const noexcept { return item_.account; }

    /// The stored identifier exactly as stored when it is a UUID. When the item is missing or
    /// does not hold a UUID, a new lower-case UUID is stored and returned. None when that store
    /// fails, and none when the keyring cannot be read at all: an unreadable keyring must not
    /// replace the identifier the service already knows.
    std::optional<std::string> identifier() const;
    /// Removes the item; true when it is gone or was never there.
    bool delete_();

  private:
    platform::SecretItem item_;
    std::shared_ptr<platform::SecretStore> store_;
};

}  // namespace korvala::practice
