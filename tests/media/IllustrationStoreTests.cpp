/*
 * Builds folders of small PNG files in a temporary directory and checks which names an
 * IllustrationStore resolves to a path or to a decoded image. The tests cover exact and
 * Unicode-equivalent names, thumbnails, the folder listing that stores share, and where the
 * bundled signs folder is looked for. A listing outlives the store that caused it, so a test has
 * to write its pictures before it makes a store on that folder, and a fresh TempDir keeps one
 * test's listing away from another's.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>

#include "TempDir.hpp"
#include "korvala/media/IllustrationStore.hpp"
#include "korvala/media/PngImage.hpp"

using namespace korvala::media;
using korvala::testing::TempDir;
using Size = IllustrationStore::Size;
namespace fs = std::filesystem;

namespace {

// Red holds the column and green the row, so a decoded pixel tells where it came from. Both wrap
// at 256, which the small sizes used here stay well below.
void writePicture(const fs::path& file, int width, int height) {
    auto image = korvala::platform::Image::make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 200;
            p[3] = 255;
        }
    }
    detail::writePng(file, image);
}

}  // namespace

TEST(IllustrationStore, LooksUpFullSizeAndThumbnailWithoutFallback) {
    TempDir dir;
    auto signs = dir / "signs";
    fs::create_directories(signs);
    writePicture(signs / "abc.png", 30, 20);
    writePicture(signs / "50.abc.png", 5, 4);
    writePicture(signs / "only-full.png", 2, 2);
    writePicture(signs / "50.only-thumb.png", 2, 2);
    writePicture(signs / "x..y.png", 2, 2);
    // A thumbnail is found by putting "50." before the picture's name, so the rest of the name,
    // dots included, has to survive unchanged.
    writePicture(signs / "50.x..y.png", 2, 2);
    { std::ofstream(signs / "broken.png") << "not a picture"; }
    { std::ofstream(signs / "50.") << "x"; }
    fs::create_directories(signs / "sub");
    // This file exists on disk, yet "sub/deep.png" must not be found: a name matches a direct
    // entry of the folder, not a path below it.
    writePicture(signs / "sub" / "deep.png", 2, 2);

    IllustrationStore store(signs);
    struct Case {
        std::string_view picture;
        Size size;
        const char* file;  // nullptr: not found
    };
    // The empty name shows the prefix rule at its edge: "50." plus nothing is "50.", which matches
    // the file of that name written above. "sub" is found although it is a folder, because the
    // lookup goes by name and not by kind of entry.
    const Case cases[] = {
        {"abc.png", Size::full, "abc.png"},
        {"abc.png", Size::thumbnail, "50.abc.png"},
        {"only-full.png", Size::thumbnail, nullptr},
        {"only-thumb.png", Size::full, nullptr},
        {"only-thumb.png", Size::thumbnail, "50.only-thumb.png"},
        {"ABC.png", Size::full, nullptr},  // no case folding
        {"abc", Size::full, nullptr},      // no extension added
        {"", Size::full, nullptr},
        {"", Size::thumbnail, "50."},
        {"sub/deep.png", Size::full, nullptr},
        {"../signs/abc.png", Size::full, nullptr},
        {"..", Size::full, nullptr},
        {"x..y.png", Size::full, "x..y.png"},  // dots inside a name are not a parent folder
        {"x..y.png", Size::thumbnail, "50.x..y.png"},
        {std::string_view("abc.png\0x", 9), Size::full, nullptr},  // NUL ends a C name early,
        {"sub", Size::full, "sub"},
    };
    for (const auto& c : cases) {
        auto url = store.url(c.picture, c.size);
        if (c.file) {
            EXPECT_EQ(url, signs / c.file) << c.picture;
        } else {
            EXPECT_FALSE(url.has_value()) << c.picture;
        }
    }
    auto full = store.image("abc.png", Size::full);
    // Fatal on failure, because the lines below dereference the result.
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->width, 30);
    EXPECT_EQ(full->height, 20);
    // A pixel takes four bytes, so column 3 starts at byte 12 of row 7. Red must be 3 and green 7,
    // which would fail if rows were flipped or channels swapped.
    EXPECT_EQ(full->row(7)[4 * 3], 3);
    EXPECT_EQ(full->row(7)[4 * 3 + 1], 7);
    // A width of 5 shows that the thumbnail file itself was read, not the 30 wide picture.
    EXPECT_EQ(store.image("abc.png", Size::thumbnail)->width, 5);
    // A path needs just a matching name, while an image needs a file that decodes. Bad content
    // therefore gives an empty result from image() and not an exception.
    EXPECT_TRUE(store.url("broken.png", Size::full).has_value());
    EXPECT_FALSE(store.image("broken.png", Size::full).has_value());
    EXPECT_FALSE(store.image("missing.png", Size::full).has_value());
}

TEST(IllustrationStore, NamesCompareUnderUnicodeNormalisation) {
    TempDir dir;
    auto signs = dir / "signs";
    fs::create_directories(signs);
    const std::string composed = "k\u0101inga.png";     // ā as one code point
    const std::string decomposed = "ka\u0304inga.png";  // a + combining macron
    writePicture(signs / decomposed, 2, 2);
    IllustrationStore store(signs);
    // The path returned has the spelling found on disk, not the one asked for, so it still opens
    // on a file system that compares names byte by byte.
    EXPECT_EQ(store.url(composed, Size::full), signs / decomposed);
    EXPECT_EQ(store.url(decomposed, Size::full), signs / decomposed);
    EXPECT_TRUE(store.image(composed, Size::full).has_value());
}

TEST(IllustrationStore, AFolderIsListedOnceForTheWholeProcess) {
    TempDir dir;
    auto signs = dir / "signs";
    fs::create_directories(signs);
    writePicture(signs / "kept.png", 2, 2);
    IllustrationStore first(signs);
    EXPECT_TRUE(first.url("kept.png", Size::full).has_value());

    // Both changes come after the folder was listed, so no store on this folder sees them, not
    // even one made later.
    writePicture(signs / "added.png", 2, 2);
    fs::remove(signs / "kept.png");
    IllustrationStore second(signs);  // shares the first store's listing
    EXPECT_FALSE(second.url("added.png", Size::full).has_value());
    EXPECT_TRUE(second.url("kept.png", Size::full).has_value());
    // The stale listing still yields a path, but decoding has to open the file, which is gone.
    EXPECT_FALSE(second.image("kept.png", Size::full).has_value());

    auto later = dir / "later";
    IllustrationStore missing(later);
    // A folder that doesn't exist counts as listed and empty, so creating it afterwards changes
    // nothing for this process.
    EXPECT_FALSE(missing.url("a.png", Size::full).has_value());
    fs::create_directories(later);
    writePicture(later / "a.png", 2, 2);
    EXPECT_FALSE(missing.url("a.png", Size::full).has_value());
}

TEST(IllustrationStore, BundledLookups) {
    TempDir dir;
    auto share = dir / "share" / "korvala";
    fs::create_directories(share);
    EXPECT_FALSE(IllustrationStore::bundled(share).has_value());
    EXPECT_FALSE(IllustrationStore::bundledInHostApp(share).has_value());

    fs::create_directories(dir / "signs");  // two levels above the resource folder
    EXPECT_EQ(IllustrationStore::bundledInHostApp(share), IllustrationStore(dir / "signs"));
    // The trailing slash matters: parent_path() of "share/korvala/" is "share/korvala", so going
    // up twice without care would stop at "share" and miss the signs folder.
    EXPECT_EQ(IllustrationStore::bundledInHostApp(share / ""), IllustrationStore(dir / "signs"));

    fs::create_directories(share / "signs");
    EXPECT_EQ(IllustrationStore::bundled(share), IllustrationStore(share / "signs"));
    // Both candidate folders exist now, and the one inside the resource folder wins over the one
    // two levels up.
    EXPECT_EQ(IllustrationStore::bundledInHostApp(share), IllustrationStore(share / "signs"));

    // Equality and hash must agree on the folder, or two stores for the same place would both stay
    // in the set.
    std::unordered_set<IllustrationStore> stores{IllustrationStore(share / "signs"),
                                                 IllustrationStore(share / "signs")};
    EXPECT_EQ(stores.size(), 1u);
}
