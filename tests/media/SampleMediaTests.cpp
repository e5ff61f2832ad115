/*
 * Checks the sample dictionary in the share folder against its media. Clip references gathered
 * from three queries must load and give posters of 640 by 480, and each named picture must have a
 * full image and a thumbnail 50 pixels wide. Both tests open the database read-only through one
 * helper and are skipped when the file is missing, so a tree without built samples does not fail.
 */
#include <gtest/gtest.h>

#include <set>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/media/StreamingMediaLoader.hpp"
#include "korvala/media/VideoPosterLoader.hpp"
#include "korvala/platform/Sqlite.hpp"

using namespace korvala::media;
namespace fs = std::filesystem;
namespace sql = korvala::platform::sql;

namespace {

const fs::path kShare = KORVALA_BUILD_SHARE_DIR;

std::shared_ptr<sql::Database> sampleDictionary() {
    if (!fs::exists(kShare / "nzsl.db"))
        return nullptr;
    return sql::Database::open(kShare / "nzsl.db", sql::OpenMode::readOnly);
}

}  // namespace

TEST(SampleMedia, EveryVideoAndExampleClipOpensAndYieldsAPoster) {
    auto db = sampleDictionary();
    if (!db)
        GTEST_SKIP() << "the sample dictionary has not been built";
    // The set drops duplicates, so a clip named by several rows or tables is opened only once.
    std::set<std::string> urls;
    for (const char* query :
         {"SELECT url FROM videos", "SELECT video FROM examples WHERE video IS NOT NULL",
          "SELECT video FROM words WHERE video IS NOT NULL"}) {
        for (const auto& row : db->fetchAll(query)) {
            // The dictionary names its clips relative to the resource folder.
            if (auto reference = row[0].text(); reference && !reference->empty()) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test: "clips/a.mp4" gives 0, while "x/clips/a.mp4" gives npos.
                EXPECT_EQ(reference->rfind("clips/", 0), 0u) << *reference;
                urls.insert("file://" + (kShare / *reference).string());
            }
        }
    }
    // Without this check, empty tables would let the loop below pass without opening a clip.
    ASSERT_FALSE(urls.empty());
    StreamingMediaLoader loader;
    VideoPosterLoader posters;
    for (const auto& url : urls) {
        EXPECT_EQ(url.rfind("file://" + (kShare / "clips").string() + "/", 0), 0u) << url;
        EXPECT_NO_THROW(loader.prepare(url)) << url;
        try {
            auto poster = posters.poster(url);
            EXPECT_EQ(poster.width, 640) << url;
            EXPECT_EQ(poster.height, 480) << url;
        } catch (const std::exception& e) {
            ADD_FAILURE() << url << ": " << e.what();
        }
    }
}

TEST(SampleMedia, EveryPictureHasAnIllustrationAndAThumbnail) {
    auto db = sampleDictionary();
    if (!db)
        GTEST_SKIP() << "the sample dictionary has not been built";
    auto store = IllustrationStore::bundled(kShare);
    ASSERT_TRUE(store.has_value());
    int pictures = 0;
    for (const auto& row :
         db->fetchAll("SELECT picture FROM words WHERE picture IS NOT NULL AND picture != ''")) {
        // The dereference relies on the query having excluded NULL pictures.
        auto picture = *row[0].text();
        ++pictures;
        auto full = store->image(picture, IllustrationStore::Size::full);
        auto thumbnail = store->image(picture, IllustrationStore::Size::thumbnail);
        ASSERT_TRUE(full.has_value()) << picture;
        ASSERT_TRUE(thumbnail.has_value()) << picture;
        EXPECT_GT(full->width, thumbnail->width) << picture;
        EXPECT_EQ(thumbnail->width, 50) << picture;
    }
    // Counting the rows keeps the test from passing on a dictionary that names no pictures.
    EXPECT_GT(pictures, 0);
}
