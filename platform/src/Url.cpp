#include "korvala/platform/Url.hpp"

#include <charconv>

namespace korvala::platform::url {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

std::string encode(std::string_view text, bool (*keep)(char)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (keep(ch)) {
            out += ch;
        } else {
            auto b = static_cast<unsigned char>(ch);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xf];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values beyond
// U+10FFFF.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::optional<Parts> split(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    }
    Parts parts;
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        parts.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority = authority.substr(at + 1);
        }
        // A port follows the host: after the closing bracket of an IPv6 literal, else after
        // the last colon.
        if (!authority.empty() && authority.front() == '[') {
            if (auto close = authority.find(']'); close != std::string_view::npos)
                authority = authority.substr(0, close + 1);
        } else if (auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            authority = authority.substr(0, portColon);
        }
        if (!authority.empty())
            parts.host = std::string(authority);
    }
    parts.path = std::string(rest);
    return parts;
}

std::optional<std::string> percentDecode(std::string_view text) {
    auto out = percentDecodeBytes(text);
    // Escapes that spell no text (bytes that are not UTF-8) count as malformed.
    if (!out || !isUtf8(*out))
        return std::nullopt;
    return out;
}

std::string hostName(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::string(host);
}

std::optional<std::string> percentDecodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string encodePath(std::string_view text) {
    return encode(text, [](char c) {
        return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
    });
}

std::string encodeQueryItem(std::string_view text) {
    return encode(text, [](char c) {
        return isUnreserved(c) || (isSubDelim(c) && c != '&' && c != '=' && c != '+') || c == ':' ||
               c == '@' || c == '/' || c == '?';
    });
}

std::vector<QueryItem> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    if (query.empty())
        return items;
    std::size_t start = 0;
    for (;;) {
        auto end = query.find('&', start);
        std::string_view item =
            query.substr(start, end == std::string_view::npos ? end : end - start);
        QueryItem decoded;
        auto decodeOrKeep = [&](std::string_view s) {
            if (auto d = percentDecode(s))
                return *d;
            decoded.decodes = false;
            return std::string(s);
        };
        if (auto eq = item.find('='); eq != std::string_view::npos) {
            decoded.name = decodeOrKeep(item.substr(0, eq));
            decoded.value = decodeOrKeep(item.substr(eq + 1));
        } else {
            decoded.name = decodeOrKeep(item);
        }
        items.push_back(std::move(decoded));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return items;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::int64_t> strictInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (!isDigit(c))
            return std::nullopt;
    // Parse with the sign attached so that the most negative value still fits.
    std::string signedText(negative ? 1 : 0, '-');
    signedText += digits;
    std::int64_t value = 0;
    auto [ptr, ec] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (ec != std::errc() || ptr != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}

}  // namespace korvala::platform::url
