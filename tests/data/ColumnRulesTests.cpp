// The column rules, on values of every storage class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "ColumnRules.hpp"

using korvala::platform::sql::Blob;
using korvala::platform::sql::Cursor;
using korvala::platform::sql::Value;
namespace columns = korvala::data::columns;
namespace sql = korvala::platform::sql;

namespace {

/// `rule` applied in place to a running statement's column that holds `value`.
template <typename Rule>
auto inPlace(const Value& value, Rule rule) {
    // The database lives in memory and is kept between calls. As a static in a template it exists
    // once per rule type, and each lambda is a type of its own.
    static const auto db = sql::Database::open(":memory:", sql::OpenMode::readWriteCreate);
    auto statement = db->prepareStatement("SELECT ?1");
    // The result type is taken from the rule without calling it. It must be default-constructible,
    // and that default is what the caller gets if no row arrives.
    decltype(rule(std::declval<const Cursor&>())) out;
    // The rule runs while the row is current, because SQLite's column data is valid only until the
    // statement moves on. What leaves the callback is the rule's own result.
    statement.forEach(sql::Arguments({value}), [&](const Cursor& cursor) {
        out = rule(cursor);
        return true;
    });
    return out;
}

}  // namespace

TEST(ColumnRules, TextRule) {
    struct Case {
        Value value;
        std::optional<std::string> expected;
    };
    // A real keeps its ".0", so 3.0 reads "3.0" where the integer 42 reads "42". Exponent form
    // starts at 1e16 and below 0.0001, so 0.00001 gives "1e-05". Trimming takes Unicode spaces and
    // line separators too but leaves inner breaks alone; text with nothing left counts as no
    // value, and so does a blob, even one with readable bytes.
    const std::vector<Case> cases = {
        {Value(), std::nullopt},
        {Value(Blob{0x61, 0x62}), std::nullopt},
        {Value(42), "42"},
        {Value(-7), "-7"},
        {Value(3.0), "3.0"},
        {Value(0.1), "0.1"},
        {Value(-2.5), "-2.5"},
        {Value(1e21), "1e+21"},
        {Value(100000.0), "100000.0"},
        {Value(1e16), "1e+16"},
        {Value(0.0001), "0.0001"},
        {Value(0.00001), "1e-05"},
        {Value(-0.0), "-0.0"},
        {Value(1.5e300), "1.5e+300"},
        {Value("  hello  "), "hello"},
        {Value("\t\n hello world \r\n"), "hello world"},
        {Value("\u00A0\u2028\u3000x\u0085\u2029"), "x"},
        {Value(""), std::nullopt},
        {Value(" \n\t "), std::nullopt},
        {Value("a\nb"), "a\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(columns::text(c.value), c.expected) << (c.expected ? *c.expected : "nothing");
        // The same case through a live cursor: the overload for a running statement must agree
        // with the one for a stored Value. Column 0 is the bound parameter.
        EXPECT_EQ(inPlace(c.value, [](const Cursor& cursor) { return columns::text(cursor, 0); }),
                  c.expected)
            << "in place: " << (c.expected ? *c.expected : "nothing");
    }
}

TEST(ColumnRules, IntegerRule) {
    struct Case {
        Value value;
        std::optional<std::int64_t> expected;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Reals are cut towards zero, so -3.7 gives -3, and must fit: 2^63 is one more than the
    // largest value, while -2^63 is exactly the smallest. Text must be a whole number with an
    // optional sign, so "1.5" fails although the real 2.9 passes. Spaces and tabs around it are
    // dropped but a line break is not, unlike in the text rule.
    const std::vector<Case> cases = {
        {Value(), std::nullopt},
        {Value(Blob{0x31}), std::nullopt},
        {Value(7), 7},
        {Value(2.9), 2},
        {Value(-3.7), -3},
        {Value(std::nan("")), std::nullopt},
        {Value(std::numeric_limits<double>::infinity()), std::nullopt},
        {Value(-std::numeric_limits<double>::infinity()), std::nullopt},
        {Value(1e300), std::nullopt},
        {Value(9223372036854775808.0), std::nullopt},
        {Value(-9223372036854775808.0), min},
        {Value("12"), 12},
        {Value(" \t 12 \t"), 12},
        {Value("\u00A012\u2003"), 12},
        {Value("+5"), 5},
        {Value("-5"), -5},
        {Value("9223372036854775807"), max},
        {Value("-9223372036854775808"), min},
        {Value("9223372036854775808"), std::nullopt},
        {Value(""), std::nullopt},
        {Value("+"), std::nullopt},
        {Value("-"), std::nullopt},
        {Value("1.5"), std::nullopt},
        {Value("12\n"), std::nullopt},
        {Value("1 2"), std::nullopt},
        {Value("0x10"), std::nullopt},
        {Value("\u0661\u0662"), std::nullopt},  // Arabic-Indic digits are not ASCII digits
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(columns::integer(cases[i].value), cases[i].expected) << "case " << i;
        EXPECT_EQ(inPlace(cases[i].value,
                          [](const Cursor& cursor) { return columns::integer(cursor, 0); }),
                  cases[i].expected)
            << "in place, case " << i;
    }
}

TEST(ColumnRules, FlagRule) {
    // The results match the integer rule followed by a test for 1: 1.9 is cut to 1 and is true, 2
    // is false, and "1\n" is no integer and so false.
    const std::vector<std::pair<Value, bool>> cases = {
        {Value(1), true},      {Value("1"), true},      {Value(" 1 "), true},
        {Value(1.0), true},    {Value(1.9), true},      {Value(0), false},
        {Value(2), false},     {Value(-1), false},      {Value(), false},
        {Value(""), false},    {Value("yes"), false},   {Value("true"), false},
        {Value("1\n"), false}, {Value(Blob{1}), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(columns::flag(cases[i].first), cases[i].second) << "case " << i;
    }
}

TEST(ColumnRules, ListRule) {
    using L = std::vector<std::string>;
    // The text is split at semicolons, each piece is trimmed and empty pieces are dropped: "a;;b;
    // ;c;" leaves a, b and c. Order and duplicates are kept. A number passes through as text, so 5
    // gives one entry, while a blob or NULL gives an empty list.
    const std::vector<std::pair<Value, L>> cases = {
        {Value("noun; verb"), L{"noun", "verb"}},
        {Value(" noun ;  verb ;adjective"), L{"noun", "verb", "adjective"}},
        {Value("a;;b; ;c;"), L{"a", "b", "c"}},
        {Value("noun"), L{"noun"}},
        {Value("a; a"), L{"a", "a"}},
        {Value(";"), L{}},
        {Value(), L{}},
        {Value("   "), L{}},
        {Value(5), L{"5"}},
        {Value(Blob{0x61}), L{}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(columns::list(cases[i].first), cases[i].second) << "case " << i;
    }
}

TEST(ColumnRules, RelativeUrlsNameFilesInsideTheResourceFolderOnly) {
    const std::string folder = "/opt/korvala prefix/share/korvala";
    // The folder's space is escaped, but escapes already in the reference stay as they are, so
    // "%20" does not turn into "%2520". Dot segments, empty segments and a leading slash are
    // refused. The escaped forms %2e and %2F are refused as well, because decoding them later
    // would lead out of the folder, and so is %00, which would cut a C string short.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"clips/a.mp4", "file:///opt/korvala%20prefix/share/korvala/clips/a.mp4"},
        {"clips/a%20b.mp4", "file:///opt/korvala%20prefix/share/korvala/clips/a%20b.mp4"},
        {"a.mp4?t=1", "file:///opt/korvala%20prefix/share/korvala/a.mp4?t=1"},
        {"../a.mp4", std::nullopt},
        {"clips/../../a.mp4", std::nullopt},
        {"clips/%2e%2E/a.mp4", std::nullopt},
        {"clips/%2Fetc%2Fpasswd", std::nullopt},
        {"clips/a%00.mp4", std::nullopt},
        {"./a.mp4", std::nullopt},
        {"clips//a.mp4", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"//host/a.mp4", std::nullopt},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(columns::url(Value(reference), folder), expected) << reference;
    }
    // Absolute URLs are kept as they are, whatever the folder.
    EXPECT_EQ(columns::url(Value("https://m.test/a.mp4"), folder), "https://m.test/a.mp4");
}

TEST(ColumnRules, UrlRule) {
    // No folder is passed here. Outer spaces are trimmed but an inner one makes the URL invalid, a
    // percent sign needs two hex digits after it, and a scheme cannot begin with a digit.
    // "about:blank" shows that a scheme is enough without "//".
    const std::vector<std::pair<Value, std::optional<std::string>>> cases = {
        {Value("https://media.example.test/a.mp4"), "https://media.example.test/a.mp4"},
        {Value("  file:///tmp/clip%20one.mp4 "), "file:///tmp/clip%20one.mp4"},
        {Value("about:blank"), "about:blank"},
        {Value("https://x.test/a b.mp4"), std::nullopt},
        {Value("https://x.test/%zz"), std::nullopt},
        {Value("https://x.test/<a>"), std::nullopt},
        {Value("1http://x"), std::nullopt},
        {Value(""), std::nullopt},
        {Value(), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(columns::url(cases[i].first), cases[i].second) << "case " << i;
    }
}
