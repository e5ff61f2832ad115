#pragma once
// Clearing memory that held a secret (the learner's API key), so that it does not linger in
// freed blocks for a core dump or a swap file to show.
#include <string>
#include <utility>
#include <vector>

namespace korvala::platform {

/// Overwrites every byte the text's buffer holds with zeros, in a way the compiler may not
/// drop, and leaves the text empty.
void wipeSecret(std::string& text) noexcept;

/// Wipes the name and the value of every header, then empties the list.
void wipeSecrets(std::vector<std::pair<std::string, std::string>>& headers) noexcept;

}  // namespace korvala::platform
