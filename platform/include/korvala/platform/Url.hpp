#pragma once
// The one URL reader and writer of the system. Reading keeps the host and the path exactly as
// written (no normalisation, escapes left alone) so that the rules that read links can tell
// "/sign/12" from "/sign/%31%32"; decoding is a separate step. Writing percent-encodes with the
// path and query character sets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvala::platform::url {

/// The parts of a URL as written.
struct Parts {
    std::string scheme;
    std::optional<std::string> host;  ///< absent when the URL has no authority ("scheme:path")
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

/// Splits "scheme:[//[userinfo@]host[:port]]path[?query][#fragment]". Nothing when there is
/// no valid scheme. A bracketed IPv6 host keeps its brackets ("[::1]"); the port is dropped.
std::optional<Parts> split(std::string_view text);

/// Percent-decodes UTF-8 text; nothing when an escape is malformed or the bytes it spells
/// are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
/// Percent-decodes bytes that need not be text (a file path); nothing when an escape is
/// malformed.
std::optional<std::string> percentDecodeBytes(std::string_view text);

/// The host without the brackets of an IPv6 literal, as name look-ups take it.
std::string hostName(std::string_view host);

/// Percent-encodes everything a URL path may not hold literally ("/" is kept).
std::string encodePath(std::string_view text);
/// Percent-encodes a query item's name or value ("&", "=", "+" and "#" are encoded too).
std::string encodeQueryItem(std::string_view text);

/// One item of a query.
struct QueryItem {
    std::string name;                  ///< percent-decoded
    std::optional<std::string> value;  ///< percent-decoded; absent for an item without "="
    /// False when the name or the value holds a malformed escape or bytes that are not UTF-8;
    /// that part is then kept as written.
    bool decodes = true;
};

/// The query's items in order.
std::vector<QueryItem> queryItems(std::string_view query);

/// ASCII lower case.
std::string lowerAscii(std::string_view text);

/// The strict integer reader shared by links and index identifiers: an optional single "+" or
/// "-", then one or more ASCII digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> strictInteger(std::string_view text);

}  // namespace korvala::platform::url
