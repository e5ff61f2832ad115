#pragma once
// How every record of the dictionary turns a column value into a field, whatever the value's
// storage class. None of the rules ever fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::data::columns {

/// NULL and BLOB give nothing; INTEGER its decimal text; REAL its shortest round-trip text
/// ("3.0" for three); TEXT itself. Then trimmed of white space and line breaks; empty gives
/// nothing.
std::optional<std::string> text(const platform::sql::Value& value);

/// NULL and BLOB give nothing; INTEGER the number; a finite REAL within the 64-bit range
/// truncated toward zero (any other REAL gives nothing); TEXT trimmed of spaces and tabs,
/// then an optional sign and ASCII digits fitting 64 bits.
std::optional<std::int64_t> integer(const platform::sql::Value& value);

/// The integer rule, true exactly for 1.
bool flag(const platform::sql::Value& value);

/// The text rule cut at ";", each piece trimmed of spaces and tabs, empty pieces dropped.
std::vector<std::string> list(const platform::sql::Value& value);

/// The text rule, kept when it parses as a URL.
std::optional<std::string> url(const platform::sql::Value& value);

/// Whether a text is a URL reference: no white space, controls, non-ASCII bytes or other
/// characters a URL never holds (each "%" introduces two hex digits).
bool isURL(std::string_view text);

/// The shortest decimal text that reads back as `value`, with ".0" added to whole numbers.
std::string shortestText(double value);

/// An optional "+" or "-" followed by one or more ASCII digits, fitting a signed 64-bit
/// integer; anything else gives nothing.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace korvala::data::columns
