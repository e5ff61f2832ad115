/*
 * Carries out the network part of scoring: it checks the configured host, prepares the POST, sends
 * it and reads a score from the answer. A scorer calls httpsOrigin before it builds the address,
 * fills the request with makeScoringPost and passes it to scoreOfReply together with its own
 * function for reading the body. A bad host setting throws ScorerConfigurationError before
 * anything is sent, while a bad reply throws a ScoringError.
 */
#include "ScoringReply.hpp"

#include <cmath>
#include <cstdint>

#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringSettings.hpp"

namespace korvala::practice {
namespace {

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// Only text is lowered, so prefix must be given in lower case. ASCII letters alone are folded,
// whatever the locale.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i];
        const char lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

std::string httpsOrigin(std::string_view setting) {
    std::string_view host = setting;
    // An https scheme in any letter case is taken off, a bare host name goes on as it is, and any
    // other scheme is refused rather than upgraded.
    if (startsWithIgnoringCase(host, "https://")) {
        host.remove_prefix(8);
    } else if (host.find("://") != std::string_view::npos) {
        throw ScorerConfigurationError("The scoring host must be reached over HTTPS: " +
                                       std::string(setting));
    }
    // One closing slash is forgiven; a path or a second slash stays in the text and fails the
    // checks below.
    if (!host.empty() && host.back() == '/')
        host.remove_suffix(1);

    std::string_view name = host;
    std::string_view port;
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        // At most five digits keep stoi from overflowing, and stoi runs only once the port is
        // known to be all digits. So 8443 passes, while 0, 65536 and an empty port after the colon
        // are refused.
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port)
            digits = digits && c >= '0' && c <= '9';
        if (!digits || std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535) {
            throw ScorerConfigurationError("The scoring host has an unusable port: " +
                                           std::string(setting));
        }
    }
    // A name may hold only letters, digits, hyphens and dots, so a user name with @, a query or a
    // bracketed IPv6 address is refused.
    bool valid = !name.empty() && name.front() != '.' && name.front() != '-';
    for (char c : name)
        valid = valid && isHostCharacter(c);
    if (!valid) {
        throw ScorerConfigurationError("The scoring host is not a plain host name: " +
                                       std::string(setting));
    }
    return "https://" + std::string(host);
}

namespace detail {

bool isHttpsURL(const std::string& url) {
    return startsWithIgnoringCase(url, "https://");
}

bool isLoopbackHttpURL(const std::string& url) {
    if (!startsWithIgnoringCase(url, "http://"))
        return false;
    const std::string_view rest = std::string_view(url).substr(7);
    const std::string_view host = rest.substr(0, rest.find_first_of(":/"));
    return host == "127.0.0.1" || host == "localhost";
}

std::string sendForScore(platform::HttpClient& session, const platform::HttpRequest& request) {
    platform::HttpResponse response;
    try {
        response = session.send(request);
    } catch (const platform::HttpError& error) {
        // The transport got bytes back that were no HTTP reply at all (a garbled status line,
        // or a bare body that only HTTP/0.9 would accept).
        if (error.kind() == platform::HttpError::Kind::badServerResponse)
            throw ScoringError::network(-1);
        throw;
    }
    if (response.status < 100 || response.status > 999)
        throw ScoringError::network(-1);
    // Scoring posts do not follow redirects, so a 3xx ends here as an error, and so do other
    // success codes such as 201 and 204.
    if (response.status != 200)
        throw ScoringError::network(response.status);
    return std::move(response.body);
}

void makeScoringPost(platform::HttpRequest& request, std::string url, std::string body,
                     std::chrono::milliseconds timeout, std::size_t maxBytes) {
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    request.timeout = timeout;
    request.followRedirects = false;
    request.httpsOnly = true;
    request.maxBytes = maxBytes;
}

InterpretationScore scoreOfReply(platform::HttpClient& session,
                                 const platform::HttpRequest& request,
                                 std::optional<InterpretationScore> (*read)(std::string_view)) {
    if (auto result = read(sendForScore(session, request)))
        return *result;
    throw ScoringError::unusableResponse(kNoUsableScoreMessage);
}

std::optional<InterpretationScore> scoreFromObject(const nlohmann::json& object) {
    if (!object.is_object())
        return std::nullopt;
    const auto score = object.find("score");
    if (score == object.end())
        return std::nullopt;
    std::int64_t whole = 0;
    // The JSON library keeps parsed non-negative whole numbers as unsigned, and is_number_integer
    // is true for those too. The unsigned test must come first, or a value above INT64_MAX would
    // wrap to a negative number.
    if (score->is_number_unsigned()) {
        const auto value = score->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        whole = static_cast<std::int64_t>(value);
    } else if (score->is_number_integer()) {
        whole = score->get<std::int64_t>();
    } else if (score->is_number_float()) {
        // Casting a double that does not fit is undefined behaviour, so the tests come before the
        // cast: 4.0 becomes 4, while 4.5, NaN and 1e300 are refused.
        const double value = score->get<double>();
        // Whole and inside [-2^63, 2^63): 9.2e18 and above do not fit a signed 64-bit integer.
        if (!std::isfinite(value) || std::trunc(value) != value || value < -9223372036854775808.0 ||
            value >= 9223372036854775808.0) {
            return std::nullopt;
        }
        whole = static_cast<std::int64_t>(value);
    } else {
        return std::nullopt;
    }
    std::optional<std::string> comment;
    // A comment of the wrong type is dropped and does not cost the score.
    if (const auto found = object.find("comment"); found != object.end() && found->is_string()) {
        comment = found->get<std::string>();
    }
    return InterpretationScore::make(whole, comment);
}

}  // namespace detail
}  // namespace korvala::practice
