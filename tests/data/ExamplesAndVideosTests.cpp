// Parsing glossed sentences, decoding examples and videos.
#include <gtest/gtest.h>

#include <thread>

#include "korvala/data/ExampleToken.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignVideo.hpp"

using namespace korvala::data;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::platform::sql::Row;

namespace {

// T and R keep each expected token list on one line: "dog[7] runs fast" becomes R("dog", 7),
// T("runs fast").
ExampleToken T(std::string s) {
    return ExampleToken::text(std::move(s));
}
ExampleToken R(std::string g, std::int64_t id) {
    return ExampleToken::reference(std::move(g), id);
}

// The in-memory database is opened on the first call and shared by later ones. A SELECT without
// FROM yields exactly one row, so dereferencing the result holds for the column lists used here.
// The aliases in the text stand in for table column names, so they must match what fromRow looks
// up.
Row rowOf(const std::string& select) {
    static auto db = Database::open(":memory:", OpenMode::readWriteCreate);
    return *db->fetchOne("SELECT " + select);
}

}  // namespace

TEST(ParseExample, Tokens) {
    using Tokens = std::vector<ExampleToken>;
    // Digits in brackets close a reference whose words reach back to the previous bracket, hence
    // ", coffee" with its comma. Some character must stand before the bracket, even a blank:
    // "[12]" at the start is the text "12", while "  [3]" is a reference with empty words.
    // Brackets around anything else only split the text, which is why "dog[-1]" gives "dog" and
    // "-1". Tokens are trimmed at the ends, inner line breaks stay, and empty text tokens are
    // dropped.
    const std::vector<std::pair<std::string, Tokens>> cases = {
        {"I[1] like[2] tea[3]", Tokens{R("I", 1), R("like", 2), R("tea", 3)}},
        {"my big dog[7]", Tokens{R("my big dog", 7)}},
        {"dog[7] runs fast", Tokens{R("dog", 7), T("runs fast")}},
        {"tea[3], coffee[4]", Tokens{R("tea", 3), R(", coffee", 4)}},
        {"a [xyz] b", Tokens{T("a"), T("xyz"), T("b")}},
        {"a [] b [ ] c ][", Tokens{T("a"), T("b"), T("c")}},
        {"[12] dog[7]", Tokens{T("12"), R("dog", 7)}},
        {"a[1][2]", Tokens{R("a", 1), T("2")}},
        // An id that cannot be read keeps its words as plain text.
        {"big dog[99999999999999999999] runs", Tokens{T("big dog"), T("runs")}},
        {"dog[\u0661\u0662]", Tokens{T("dog")}},  // digits of another script cannot be read
        {" [99999999999999999999] dog[7]", Tokens{R("dog", 7)}},
        {"\nline one\nline two[5]\n", Tokens{R("line one\nline two", 5)}},
        {"", Tokens{}},
        {"   ", Tokens{}},
        {"dog[-1]", Tokens{T("dog"), T("-1")}},
        {"  [3]", Tokens{R("", 3)}},
    };
    for (const auto& [sentence, expected] : cases) {
        EXPECT_EQ(parseExample(sentence), expected) << sentence;
    }
}

TEST(ParseExample, SafeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Eight threads add to this counter, so it has to be atomic. They capture it by reference, and
    // the joins below make sure they have finished before it is read or destroyed.
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 200; ++j) {
                if (parseExample("I[1] like[2] tea[3]").size() != 3)
                    ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SignExampleRecord, DecodesAndTurnsUnknownReferencesIntoText) {
    // The second argument is the set of known sign ids. With {1, 3}, drink[99] loses its reference
    // but keeps its word. The numbers arrive as text, one with blanks around it, and still decode
    // to 3 and 12.
    const auto e = SignExample::fromRow(
        rowOf("'3' AS word_id, ' 12 ' AS display_order, 'I[1] drink[99] tea[3] today' AS sentence, "
              "' Tea. ' AS translation, 'https://m.test/e.mp4' AS video"),
        {1, 3});
    EXPECT_EQ(e.signID, 3);
    EXPECT_EQ(e.displayOrder, 12);
    // The stored sentence keeps its bracketed ids, including the unknown 99. Only the tokens
    // change, and plainSentence() joins their words with single blanks.
    EXPECT_EQ(e.glossedSentence, "I[1] drink[99] tea[3] today");
    EXPECT_EQ(e.tokens,
              (std::vector<ExampleToken>{R("I", 1), T("drink"), R("tea", 3), T("today")}));
    EXPECT_EQ(e.translation, "Tea.");
    EXPECT_EQ(e.videoURL, "https://m.test/e.mp4");
    EXPECT_EQ(e.plainSentence(), "I drink tea today");
    EXPECT_EQ(e.id(), (SignExample::ID{3, 12}));

    // Missing or empty numbers become 0 and a missing sentence becomes empty, while translation
    // and video become absent. 'a b' is not a usable address because of its blank, so it counts as
    // no video.
    const auto none =
        SignExample::fromRow(rowOf("NULL AS word_id, '' AS display_order, NULL AS sentence, "
                                   "'' AS translation, 'a b' AS video"),
                             {});
    EXPECT_EQ(none, (SignExample{0, 0, "", {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(none.plainSentence(), "");

    // This row has no translation or video column at all, and decoding must cope with that. An
    // empty id set turns both references into text.
    const auto allText = SignExample::fromRow(
        rowOf("1 AS word_id, 1 AS display_order, 'a[1] b[2]' AS sentence"), {});
    EXPECT_EQ(allText.tokens, (std::vector<ExampleToken>{T("a"), T("b")}));
}

TEST(SignVideoKind, FromVideoType) {
    using K = SignVideo::Kind;
    // What follows "finalexample" must be a whole integer that fits, with an optional sign, so
    // "007" gives 7 and "+2" gives 2. A blank, a letter, nothing or too many digits falls back to
    // other, which keeps the complete original text. Case matters, so "Main" is not main.
    const std::vector<std::pair<std::string, K>> cases = {
        {"main", K::main()},
        {"validation", K::validation()},
        {"finalexample1", K::example(1)},
        {"finalexample007", K::example(7)},
        {"finalexample+2", K::example(2)},
        {"finalexample-3", K::example(-3)},
        {"finalexample", K::other("finalexample")},
        {"finalexample 1", K::other("finalexample 1")},
        {"finalexampleA", K::other("finalexampleA")},
        {"finalexample99999999999999999999", K::other("finalexample99999999999999999999")},
        {"Main", K::other("Main")},
        {"", K::other("")},
    };
    for (const auto& [type, kind] : cases) {
        EXPECT_EQ(K::fromVideoType(type), kind) << type;
    }
}

TEST(SignVideoRecord, DecodesWithFallbacks) {
    // The blanks around the type and order are trimmed before parsing, and the numeric filename 12
    // is read as text.
    const auto v =
        SignVideo::fromRow(rowOf("'2' AS word_id, ' finalexample2 ' AS video_type, 12 AS filename, "
                                 "'https://m.test/v.mp4' AS url, ' 3 ' AS display_order"));
    EXPECT_EQ(v, (SignVideo{2, SignVideo::Kind::example(2), "12", "https://m.test/v.mp4", 3}));
    // The address has no absent state here, unlike an example's video, so an unusable one becomes
    // "about:blank". Rows decoded that way share the same id.
    const auto blank =
        SignVideo::fromRow(rowOf("NULL AS word_id, NULL AS video_type, NULL AS filename, "
                                 "'not a url' AS url, '' AS display_order"));
    EXPECT_EQ(blank, (SignVideo{0, SignVideo::Kind::other(""), std::nullopt, "about:blank", 0}));
    // Identity is the URL.
    const SignVideo a{1, SignVideo::Kind::main(), std::nullopt, "https://m.test/x.mp4", 1};
    const SignVideo b{2, SignVideo::Kind::validation(), "x", "https://m.test/x.mp4", 4};
    EXPECT_EQ(a.id(), b.id());
    // Equality compares the contents, so two videos can have the same id and still be unequal. Use
    // == and not id() to notice a changed record.
    EXPECT_NE(a, b);
}
