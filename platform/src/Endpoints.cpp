/*
 * Works out which web host and daily service the program talks to, from environment variables with
 * built-in fallbacks. A service setting is lowercased, checked and reduced to scheme, host and
 * optional port; one that fails the checks gives way to the web host over https.
 */
#include "korvala/platform/Endpoints.hpp"

namespace korvala::platform {
namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string webHost() {
    const char* env = std::getenv("KORVALA_WEB_HOST");
    return lowerAscii((env && *env) ? std::string_view(env) : kDefaultWebHost);
}

std::optional<std::string> dailyServiceOrigin(std::string_view setting) {
    const std::string text = lowerAscii(setting);
    std::string_view rest = text;
    std::string scheme = "https";
    if (const auto mark = rest.find("://"); mark != std::string_view::npos) {
        scheme = std::string(rest.substr(0, mark));
        if (scheme != "https" && scheme != "http")
            return std::nullopt;
        rest.remove_prefix(mark + 3);
    }
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::string_view host = rest;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        const std::string_view port = rest.substr(colon + 1);
        // The limit of five digits comes first, so stoi cannot overflow.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535)
            return std::nullopt;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-')
        return std::nullopt;
    for (char c : host)
        if (!isHostCharacter(c))
            return std::nullopt;
    if (scheme == "http" && host != "127.0.0.1" && host != "localhost")
        return std::nullopt;
    return scheme + "://" + std::string(rest);
}

std::string dailyServiceOrigin() {
    if (const char* env = std::getenv("KORVALA_DAILY_SERVICE"); env && *env) {
        // An unusable setting is ignored without an error.
        if (auto origin = dailyServiceOrigin(env))
            return *origin;
    }
    return "https://" + webHost();
}

}  // namespace korvala::platform
