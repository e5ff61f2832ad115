#pragma once
// Where the network scorers send answers, and with which model: settings with built-in
// defaults, handed in by whoever builds the scorers.
#include <stdexcept>
#include <string>
#include <string_view>

#include "korvala/platform/Endpoints.hpp"

namespace korvala::practice {

/// A scoring host that is not a plain HTTPS host (a plain-HTTP address, another scheme, a path,
/// credentials or stray characters). Raised before any secret is read.
class ScorerConfigurationError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

struct ScoringSettings {
    /// The Messages API host.
    static constexpr std::string_view defaultAPIHost = "api.anthropic.com";
    /// The model identifier sent with every remote request.
    static constexpr std::string_view defaultModel = "claude-haiku-4-5";

    std::string apiHost{defaultAPIHost};
    /// The system's own web host, shared with the daily feed and challenge.
    std::string webHost = platform::webHost();
    std::string model{defaultModel};
};

/// "https://<host>[:port]" for a host setting given as "host", "host:port" or
/// "https://host[:port]" (a trailing "/" allowed). Throws `ScorerConfigurationError` for
/// anything else, "http://" included.
std::string httpsOrigin(std::string_view hostSetting);

}  // namespace korvala::practice
