#pragma once
// The outside endpoints Korvala talks to. Each is a setting with a built-in default; the
// environment variable beside it overrides the default (the widget host's `--web-host` sets
// the web host the same way).
#include <cstdlib>
#include <string>
#include <string_view>

namespace korvala::platform {

/// The system's own web host (daily feed, daily challenge, hosted scoring, sign and
/// challenge pages), in its bare form without "www.".
inline constexpr std::string_view kDefaultWebHost = "korvala.nz";

/// `KORVALA_WEB_HOST` when set and not empty, else `kDefaultWebHost`; always lower case.
inline std::string webHost() {
    const char* env = std::getenv("KORVALA_WEB_HOST");
    std::string host = (env && *env) ? std::string(env) : std::string(kDefaultWebHost);
    for (auto& c : host)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return host;
}

}  // namespace korvala::platform
