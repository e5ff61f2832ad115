// Database locations, the application-group container and the store errors' messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_set>

#include "TempDir.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStoreError.hpp"

using namespace korvala::data;
namespace fs = std::filesystem;

TEST(DatabaseLocation, DatabaseFileAndEquality) {
    const DatabaseLocation a(fs::path("/data/korvala/Dictionary"));
    // Plain std::filesystem paths with and without a trailing slash compare unequal, so
    // DatabaseLocation has to even out the difference itself for a and b to match.
    const DatabaseLocation b(fs::path("/data/korvala/Dictionary/"));
    const DatabaseLocation c(fs::path("/data/korvala/Other"));
    EXPECT_EQ(a.databaseURL(), fs::path("/data/korvala/Dictionary/nzsl.db"));
    EXPECT_EQ(b.databaseURL(), a.databaseURL());
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DatabaseLocation>{}(a), std::hash<DatabaseLocation>{}(b));
    EXPECT_NE(a, c);
    // Three go in and two remain: the set drops b only if its hash and its equality both agree
    // with those of a.
    EXPECT_EQ((std::unordered_set<DatabaseLocation>{a, b, c}).size(), 2u);
    EXPECT_FALSE(fs::exists("/data/korvala/Dictionary")) << "nothing is created";
}

TEST(DatabaseLocation, SharedContainer) {
    korvala::testing::TempDir dir;
    ::setenv("KORVALA_GROUP_CONTAINER", (dir / "group container").c_str(), 1);
    // The override names the container itself, so only Dictionary is added to it and the group
    // identifier doesn't appear in the path.
    const auto location = DatabaseLocation::sharedContainer(DatabaseLocation::appGroupIdentifier);
    EXPECT_EQ(location.directory(), dir / "group container" / "Dictionary");
    EXPECT_FALSE(fs::exists(location.directory())) << "the folder is not created";

    ::unsetenv("KORVALA_GROUP_CONTAINER");
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    // With the override unset, the path is built from XDG_DATA_HOME, the program's folder and the
    // group identifier, with Dictionary again as the last part.
    EXPECT_EQ(DatabaseLocation::sharedContainer("group.com.quorrind.korvala").directory(),
              dir / "xdg" / "korvala" / "group.com.quorrind.korvala" / "Dictionary");

    try {
        // XDG_DATA_HOME is still set here, so a container path could be formed; it is the unknown
        // identifier alone that makes the call throw.
        DatabaseLocation::sharedContainer("group.com.example.other");
        FAIL() << "expected appGroupUnavailable";
    } catch (const DictionaryStoreError& error) {
        EXPECT_EQ(error, DictionaryStoreError::appGroupUnavailable("group.com.example.other"));
        EXPECT_NE(error.message().find("group.com.example.other"), std::string::npos);
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST(DictionaryStoreError, MessagesAndEquality) {
    EXPECT_EQ(DictionaryStoreError::appGroupUnavailable("group.x").message(),
              "The app group group.x is unavailable. Check the App Groups capability and that the "
              "identifier "
              "matches Config/Korvala.entitlements.");
    EXPECT_EQ(DictionaryStoreError::unusableDatabase("no signs").message(),
              "The dictionary database is unusable: no signs");
    EXPECT_EQ(
        DictionaryStoreError::notInstalled("/home/a b/Dictionary/nzsl.db").message(),
        "No dictionary is installed at /home/a b/Dictionary/nzsl.db. Open the app once first.");
    // what() has to give the same text as message(), so code that reads only what() still reports
    // the full reason.
    EXPECT_STREQ(DictionaryStoreError::unusableDatabase("no signs").what(),
                 "The dictionary database is unusable: no signs");

    const auto noSigns = DictionaryStoreError::unusableDatabase("no signs");
    EXPECT_EQ(noSigns, DictionaryStoreError::unusableDatabase("no signs"));
    EXPECT_NE(noSigns, DictionaryStoreError::unusableDatabase("other"));
    // The text is equal and only the kind differs, so equality must compare both; comparing the
    // text alone would pass the lines above and fail here.
    EXPECT_NE(noSigns, DictionaryStoreError::notInstalled("no signs"));
    EXPECT_NE(DictionaryStoreError::appGroupUnavailable("x"),
              DictionaryStoreError::unusableDatabase("x"));
    EXPECT_EQ(DictionaryStoreError::notInstalled("/a/nzsl.db"),
              DictionaryStoreError::notInstalled("/a/nzsl.db"));
    EXPECT_NE(DictionaryStoreError::notInstalled("/a/nzsl.db"),
              DictionaryStoreError::notInstalled("/b/nzsl.db"));
}
