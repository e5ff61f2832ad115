#pragma once
// The outside endpoints Korvala talks to. Each is a setting with a built-in default; the
// environment variable beside it overrides the default (the widget host's `--web-host` sets
// the web host the same way).
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::platform {

/// The system's own web host (daily feed, daily challenge, hosted scoring, sign and
/// challenge pages), in its bare form without "www.".
inline constexpr std::string_view kDefaultWebHost = "korvala.nz";

/// `KORVALA_WEB_HOST` when set and not empty, else `kDefaultWebHost`; always lower case.
std::string webHost();

/// The origin ("scheme://host[:port]") of a daily-service address setting: a bare host
/// ("host" or "host:port") or "https://host[:port]" means HTTPS on it; plain HTTP is taken only
/// for a local stand-in on the loopback host ("http://127.0.0.1:PORT", "http://localhost:PORT").
/// A trailing "/" is allowed. Nothing for anything else (another scheme, a path, credentials).
std::optional<std::string> dailyServiceOrigin(std::string_view setting);

/// Where the daily requests go (feed, challenge, hosted score): the origin of
/// `KORVALA_DAILY_SERVICE` when that is set and usable, else "https://" + `webHost()`. Links a
/// learner shares or opens stay on the web host whatever this says.
std::string dailyServiceOrigin();

}  // namespace korvala::platform
