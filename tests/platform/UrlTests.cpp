#include "korvala/platform/Url.hpp"

#include <gtest/gtest.h>

using namespace korvala::platform::url;

TEST(Url, SplitsAsWritten) {
    using O = std::optional<std::string>;
    const struct {
        const char* text;
        const char* scheme;
        O host;
        const char* path;
        O query;
        O fragment;
    } cases[] = {
        {"korvala://sign/12", "korvala", "sign", "/12", {}, {}},
        {"korvala://sign/%31%32", "korvala", "sign", "/%31%32", {}, {}},
        {"HTTPS://user:pw@Media.NZSL.nz:8443/v/a%20b.mp4?x=1#t", "HTTPS", "Media.NZSL.nz",
         "/v/a%20b.mp4", "x=1", "t"},
        {"http://[::1]:8080/clip.mp4", "http", "[::1]", "/clip.mp4", {}, {}},
        {"http://[::1]/clip.mp4", "http", "[::1]", "/clip.mp4", {}, {}},
        {"file:///tmp/a%20b.mov", "file", {}, "/tmp/a%20b.mov", {}, {}},
        {"file://localhost/tmp/a.mov", "file", "localhost", "/tmp/a.mov", {}, {}},
        {"file:/tmp/a.mov", "file", {}, "/tmp/a.mov", {}, {}},
        {"korvala://search?q=caf%C3%A9", "korvala", "search", "", "q=caf%C3%A9", {}},
        {"mailto:someone@example.org", "mailto", {}, "someone@example.org", {}, {}},
    };
    for (const auto& c : cases) {
        const auto parts = split(c.text);
        ASSERT_TRUE(parts) << c.text;
        EXPECT_EQ(parts->scheme, c.scheme) << c.text;
        EXPECT_EQ(parts->host, c.host) << c.text;
        EXPECT_EQ(parts->path, c.path) << c.text;
        EXPECT_EQ(parts->query, c.query) << c.text;
        EXPECT_EQ(parts->fragment, c.fragment) << c.text;
    }
    for (const char* bad : {"", "/tmp/a.mov", "1http://x/", "://x", "ht tp://x/"})
        EXPECT_FALSE(split(bad)) << bad;
}

TEST(Url, DecodesTextOrBytes) {
    using O = std::optional<std::string>;
    const struct {
        const char* text;
        O asText;
        O asBytes;
    } cases[] = {
        {"a%20b", "a b", "a b"},
        {"caf%C3%A9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf%FF", {}, "caf\xFF"},  // a file name need not be UTF-8; text must be
        {"%2F%2f", "//", "//"},
        {"100%", {}, {}},
        {"%4", {}, {}},
        {"%zz", {}, {}},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecode(c.text), c.asText) << c.text;
        EXPECT_EQ(percentDecodeBytes(c.text), c.asBytes) << c.text;
    }
    EXPECT_EQ(hostName("[::1]"), "::1");
    EXPECT_EQ(hostName("media.nzsl.nz"), "media.nzsl.nz");
}

TEST(Url, EncodedItemsReadBackUnchanged) {
    for (const std::string text : {"a b&c=d+e#f", "caf\xC3\xA9/x?y", "100%"}) {
        const auto items = queryItems("q=" + encodeQueryItem(text) + "&flag");
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].name, "q");
        EXPECT_EQ(items[0].value, text);
        EXPECT_TRUE(items[0].decodes);
        EXPECT_EQ(items[1].name, "flag");
        EXPECT_FALSE(items[1].value);
        EXPECT_EQ(percentDecode(encodePath(text)), text);
    }
    EXPECT_EQ(encodePath("a b/c"), "a%20b/c");
    const auto bad = queryItems("q=caf%FF&%zz=1&ok=caf%C3%A9");
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_FALSE(bad[0].decodes);
    EXPECT_EQ(bad[0].value, "caf%FF");  // kept as written
    EXPECT_FALSE(bad[1].decodes);
    EXPECT_EQ(bad[1].name, "%zz");
    EXPECT_TRUE(bad[2].decodes);
    EXPECT_EQ(bad[2].value, "caf\xC3\xA9");
}
