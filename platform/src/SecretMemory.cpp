#include "korvala/platform/SecretMemory.hpp"

#include <string.h>

namespace korvala::platform {

void wipeSecret(std::string& text) noexcept {
    // The whole allocation, not only the current length: a shorter value assigned earlier
    // leaves the older bytes behind the end.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void wipeSecrets(std::vector<std::pair<std::string, std::string>>& headers) noexcept {
    for (auto& [name, value] : headers) {
        wipeSecret(name);
        wipeSecret(value);
    }
    headers.clear();
}

}  // namespace korvala::platform
