/*
 * Describes a place in the application as a case with at most one payload, and converts it to and
 * from links and JSON. url and fromURL deal in links of the application's own scheme; fromURL also
 * accepts sign and challenge pages on the web host. encode and decode use an object with the case
 * name as key and the payload inside it. Reading a link gives an empty result on failure, whereas
 * decode throws a RouteCodingError that says where the value was wrong.
 */
#include "korvala/ui/routes/AppRoute.hpp"

#include <array>
#include <vector>

#include "korvala/platform/Endpoints.hpp"
#include "korvala/platform/Url.hpp"

namespace korvala::ui {
namespace {

// The order must follow the Case enumeration: caseName indexes this table by case, and caseNamed
// turns an index back into a case. The names are also the JSON keys and, for routes without
// payload, the host part of the link.
constexpr std::array<std::string_view, 12> kCaseNames{
    "sign",  "topics",         "practice",  "saved",    "recent", "challenge",
    "topic", "handshapeGroup", "handshape", "location", "search", "list"};

// The coded form's payload label for each case with a payload.
std::string_view payloadLabel(AppRoute::Case c) {
    switch (c) {
        case AppRoute::Case::sign:
        case AppRoute::Case::handshapeGroup:
            return "_0";
        case AppRoute::Case::topic:
            return "name";
        case AppRoute::Case::handshape:
        case AppRoute::Case::location:
            return "code";
        case AppRoute::Case::search:
            return "term";
        case AppRoute::Case::list:
            return "id";
        default:
            // The empty label tells decode that the case carries no payload.
            return {};
    }
}

std::optional<AppRoute::Case> caseNamed(std::string_view name) {
    for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
        if (kCaseNames[i] == name)
            return static_cast<AppRoute::Case>(i);
    }
    return std::nullopt;
}

std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Empty pieces are dropped, so "/sign/42" and "/sign/42/" both give "sign" and "42". In the
    // first the last piece ends at 8, start becomes 9, past the size of 8, and the loop stops.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Control characters (Unicode's Cc: U+0000 to U+001F, U+007F, U+0080 to U+009F) in UTF-8 text.
bool hasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character below 0x20.
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

}  // namespace

std::string_view AppRoute::caseName(Case c) noexcept {
    return kCaseNames[static_cast<std::size_t>(c)];
}

AppRoute::AppRoute(const AppRoute&) = default;
AppRoute::AppRoute(AppRoute&&) noexcept = default;
AppRoute& AppRoute::operator=(const AppRoute&) = default;
AppRoute& AppRoute::operator=(AppRoute&&) noexcept = default;
AppRoute::~AppRoute() = default;

// The three accessors look at the payload's type and not at the case. One that does not match
// gives an empty result, which lets encode and hash try them all.
std::optional<std::int64_t> AppRoute::signID() const {
    if (auto* v = std::get_if<std::int64_t>(&payload_))
        return *v;
    return std::nullopt;
}

std::optional<std::string> AppRoute::text() const {
    if (auto* v = std::get_if<std::string>(&payload_))
        return *v;
    return std::nullopt;
}

std::optional<platform::Uuid> AppRoute::listID() const {
    if (auto* v = std::get_if<platform::Uuid>(&payload_))
        return *v;
    return std::nullopt;
}

std::string AppRoute::url() const {
    std::string out = std::string(scheme) + "://";
    // The dereferences below rely on each case holding its own kind of payload: a number for sign,
    // a Uuid for list and a string for the others that have one.
    switch (case_) {
        case Case::sign:
            return out + "sign/" + std::to_string(*signID());
        case Case::topic:
            return out + "topic/" + platform::url::encodePath(*text());
        case Case::handshapeGroup:
            return out + "handshape-group/" + platform::url::encodePath(*text());
        case Case::handshape:
            return out + "handshape/" + platform::url::encodePath(*text());
        case Case::location:
            return out + "location/" + platform::url::encodePath(*text());
        case Case::search:
            return out + "search?q=" + platform::url::encodeQueryItem(*text());
        case Case::list:
            return out + "list/" + listID()->string();
        default:
            // The cases left here have names in lower-case ASCII, such as "topics", so fromURL
            // finds them again after lowering the host.
            return out + std::string(caseName());
    }
}

const std::set<std::string>& AppRoute::webHosts() {
    // Worked out on the first call and kept for the rest of the run.
    static const std::set<std::string> hosts = [] {
        const std::string host = platform::webHost();
        return std::set<std::string>{host, "www." + host};
    }();
    return hosts;
}

std::string AppRoute::webURL(std::int64_t signID) {
    return "https://" + platform::webHost() + "/sign/" + std::to_string(signID);
}

std::optional<AppRoute> AppRoute::fromURL(std::string_view text) {
    return fromURL(text, platform::webHost());
}

std::optional<AppRoute> AppRoute::fromURL(std::string_view text, std::string_view webHost) {
    const auto parts = platform::url::split(text);
    if (!parts)
        return std::nullopt;
    const std::string scheme = platform::url::lowerAscii(parts->scheme);
    const std::string bare = platform::url::lowerAscii(webHost);
    // The scheme and host are compared in lower case. An https link to another host is not
    // answered here but goes on to the scheme check below.
    if (scheme == "https" && parts->host) {
        const std::string host = platform::url::lowerAscii(*parts->host);
        if (host == bare || host == "www." + bare) {
            // Web paths are read as written: escapes are not decoded.
            const auto pieces = pathPieces(parts->path);
            // The number of pieces must match exactly: "/sign/42" is a sign, "/sign/42/more" is
            // nothing.
            if (pieces.size() == 2 && pieces[0] == "sign") {
                if (auto id = platform::url::strictInteger(pieces[1]))
                    return sign(*id);
                return std::nullopt;
            }
            if (pieces.size() == 1 && pieces[0] == "challenge")
                return challenge();
            return std::nullopt;
        }
    }
    // In the application's own links the host names the kind of route and the path holds the
    // payload, so a link without a host cannot be read.
    if (scheme != AppRoute::scheme || !parts->host)
        return std::nullopt;

    std::string payload;
    if (auto decoded = platform::url::percentDecode(parts->path); decoded && !decoded->empty()) {
        // Drops the leading slash only: "/42" becomes "42", and "/a/b" keeps its inner slash as
        // "a/b". If decoding fails the payload stays empty, which nonEmpty refuses; routes without
        // payload do not look at it.
        payload = decoded->substr(1);
    }
    // A payload holding a control character (NUL, a line break, ...) names nothing: it is refused
    // like one that does not decode.
    if (hasControlCharacter(payload))
        payload.clear();
    const std::string host = platform::url::lowerAscii(*parts->host);
    auto nonEmpty = [&](auto make) -> std::optional<AppRoute> {
        if (payload.empty())
            return std::nullopt;
        return make(payload);
    };
    if (host == "sign") {
        if (auto id = platform::url::strictInteger(payload))
            return sign(*id);
        return std::nullopt;
    }
    if (host == "topic")
        return nonEmpty([](std::string p) { return topic(std::move(p)); });
    if (host == "handshape-group")
        return nonEmpty([](std::string p) { return handshapeGroup(std::move(p)); });
    if (host == "handshape")
        return nonEmpty([](std::string p) { return handshape(std::move(p)); });
    if (host == "location")
        return nonEmpty([](std::string p) { return location(std::move(p)); });
    if (host == "search") {
        if (!parts->query)
            return std::nullopt;
        // The first item named "q" decides. If it is unusable the link is refused, even when a
        // later "q" would be good.
        for (const auto& item : platform::url::queryItems(*parts->query)) {
            if (item.name != "q")
                continue;
            // A term that is not text (a malformed escape, bytes that are not UTF-8) would read
            // back as another route and could not be stored: refused like a path payload.
            if (!item.decodes || !item.value || item.value->empty() ||
                hasControlCharacter(*item.value)) {
                return std::nullopt;
            }
            return search(*item.value);
        }
        return std::nullopt;
    }
    if (host == "list") {
        if (auto id = platform::Uuid::parse(payload))
            return list(*id);
        return std::nullopt;
    }
    if (host == "topics")
        return topics();
    if (host == "practice")
        return practice();
    if (host == "saved")
        return saved();
    if (host == "recent")
        return recent();
    if (host == "challenge")
        return challenge();
    // A host that names no route gives no result, and so does one whose payload was refused above.
    return std::nullopt;
}

// The handshape and location routes open in the identify tab, the rest in search. Router::arrive
// and the intent delivery both select the tab by this.
AppTab AppRoute::preferredTab() const noexcept {
    switch (case_) {
        case Case::handshapeGroup:
        case Case::handshape:
        case Case::location:
            return AppTab::identify;
        default:
            return AppTab::search;
    }
}

nlohmann::json AppRoute::encode() const {
    nlohmann::json inner = nlohmann::json::object();
    const auto label = std::string(payloadLabel(case_));
    // At most one of the three accessors holds a value. Sign 42 becomes {"sign":{"_0":42}}; a
    // route without payload keeps an empty object, as in {"topics":{}}.
    if (auto id = signID())
        inner[label] = *id;
    if (auto t = text())
        inner[label] = *t;
    if (auto id = listID())
        inner[label] = id->string();
    return nlohmann::json{{std::string(caseName()), inner}};
}

AppRoute AppRoute::decode(const nlohmann::json& coded) {
    using Kind = RouteCodingError::Kind;
    if (!coded.is_object()) {
        throw RouteCodingError(Kind::typeMismatch,
                               "Expected to decode a keyed container but found another value.");
    }
    // Only known case names are counted. An unknown key beside a known one is ignored, but two
    // known ones are refused, since neither could be preferred.
    std::optional<Case> found;
    int count = 0;
    for (auto it = coded.begin(); it != coded.end(); ++it) {
        if (auto c = caseNamed(it.key())) {
            found = c;
            ++count;
        }
    }
    if (count != 1) {
        throw RouteCodingError(Kind::typeMismatch, "Invalid number of keys found, expected one.");
    }
    const std::string name(caseName(*found));
    const auto& inner = coded.at(name);
    if (!inner.is_object()) {
        throw RouteCodingError(Kind::typeMismatch,
                               "Expected to decode a keyed container but found another value.",
                               name);
    }
    const std::string label(payloadLabel(*found));
    // For a case without payload the inner value has to be an object, but what it holds is not
    // looked at.
    if (label.empty())
        return AppRoute(*found);
    if (!inner.contains(label)) {
        throw RouteCodingError(Kind::keyNotFound, "No value associated with key " + label + ".",
                               name);
    }
    const auto& value = inner.at(label);
    // Names the place of the value in an error, for example "sign._0".
    const std::string path = name + "." + label;
    switch (*found) {
        case Case::sign:
            // Tells integers by how the JSON library stores them, so 42.0, kept as a
            // floating-point number, is refused.
            if (!value.is_number_integer()) {
                throw RouteCodingError(Kind::typeMismatch,
                                       "Expected to decode Int but found another value.", path);
            }
            // A number beyond the signed 64-bit range is not wrapped into some other id.
            if (value.is_number_unsigned() &&
                value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                // The greatest id is 9223372036854775807. One more still fits the library's
                // unsigned type, so it passes the integer check and is caught here.
                throw RouteCodingError(
                    Kind::dataCorrupted,
                    "Parsed JSON number <" + value.dump() + "> does not fit in Int.", path);
            }
            return sign(value.get<std::int64_t>());
        case Case::list: {
            if (!value.is_string()) {
                throw RouteCodingError(Kind::typeMismatch,
                                       "Expected to decode String but found another value.", path);
            }
            auto id = platform::Uuid::parse(value.get<std::string>());
            if (!id) {
                throw RouteCodingError(Kind::dataCorrupted,
                                       "Attempted to decode UUID from invalid UUID string.", path);
            }
            return list(*id);
        }
        // Topic, handshapeGroup, handshape, location and search all hold a string; the cases
        // without payload have returned above.
        default:
            if (!value.is_string()) {
                throw RouteCodingError(Kind::typeMismatch,
                                       "Expected to decode String but found another value.", path);
            }
            return AppRoute(*found, value.get<std::string>());
    }
}

std::size_t AppRoute::hash() const noexcept {
    // The case goes in beside the payload, so topic "a" and search "a" start from different values
    // although their text hashes alike. Without a payload p stays 0 and the case alone decides.
    std::size_t h = static_cast<std::size_t>(case_) * 0x9e3779b97f4a7c15ull;
    std::size_t p = 0;
    if (auto id = signID())
        p = std::hash<std::int64_t>{}(*id);
    if (auto t = text())
        p = std::hash<std::string>{}(*t);
    if (auto id = listID())
        p = std::hash<platform::Uuid>{}(*id);
    return h ^ (p + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

}  // namespace korvala::ui
