#pragma once
// How every record of the dictionary turns a column value into a field, whatever the value's
// storage class. None of the rules ever fails.
#include <cstdint>
#include <filesystem>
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

/// `text` of a column of the current row, a TEXT value read in place rather than copied out.
std::optional<std::string> text(const platform::sql::Cursor& cursor, int column);

/// NULL and BLOB give nothing; INTEGER the number; a finite REAL within the 64-bit range
/// truncated toward zero (any other REAL gives nothing); TEXT trimmed of spaces and tabs,
/// then an optional sign and ASCII digits fitting 64 bits.
std::optional<std::int64_t> integer(const platform::sql::Value& value);

/// `integer` of a column of the current row, a TEXT value read in place rather than copied out.
std::optional<std::int64_t> integer(const platform::sql::Cursor& cursor, int column);

/// The integer rule, true exactly for 1.
bool flag(const platform::sql::Value& value);

/// The text rule cut at ";", each piece trimmed of spaces and tabs, empty pieces dropped.
std::vector<std::string> list(const platform::sql::Value& value);

/// The text rule, kept when it parses as a URL. A relative reference (no scheme, such as
/// "clips/sign-1.mp4", as the shipped sample dictionary writes its media) names a file among the
/// data module's resources and becomes that file's file:// URL, wherever they are installed.
std::optional<std::string> url(const platform::sql::Value& value);

/// `url` with relative references resolved against `folder` instead of the module's resources.
std::optional<std::string> url(const platform::sql::Value& value,
                               const std::filesystem::path& folder);

/// A relative reference as a file:// URL inside `folder`; nothing when it is not a plain path
/// of named segments there (an absolute or network path, an empty, "." or ".." segment, an
/// encoded "/" or NUL).
std::optional<std::string> resolveRelative(std::string_view reference,
                                           const std::filesystem::path& folder);

/// Whether a text is a URL reference: no white space, controls, non-ASCII bytes or other
/// characters a URL never holds (each "%" introduces two hex digits).
bool isURL(std::string_view text);

/// The shortest decimal text that reads back as `value`, with ".0" added to whole numbers.
std::string shortestText(double value);

/// An optional "+" or "-" followed by one or more ASCII digits, fitting a signed 64-bit
/// integer; anything else gives nothing.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace korvala::data::columns
