/*
 * Checks how a dictionary's signs are fed to a search index, in batches and once per data version.
 * Most indexer tests build a dictionary of a chosen size, run the indexer against an in-memory
 * index that records what it receives, and then compare the items with the version number kept in
 * the defaults. That number decides whether a later run does any work, so it must be stored after
 * a full run and not after a failed one. Other tests cover item texts, thumbnails, identifier
 * parsing and the SQLite index itself.
 */
#include "korvala/ui/app/SpotlightIndexer.hpp"

#include <gtest/gtest.h>

#include <map>

#include <QImage>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/platform/FileLock.hpp"

using namespace korvala;
namespace kt = korvala::testing;
using ui::SearchableItem;
using ui::SpotlightIndexer;

namespace {

// A search index that records each batch and can fail on a chosen one.
class RecordingIndex : public ui::SearchIndex {
  public:
    int failOnBatch = 0;  // 1-based; 0: never
    // Sizes of the accepted batches, in order of arrival; a refused batch leaves no entry.
    std::vector<std::size_t> batches;
    // Keyed by identifier, so indexing a sign again replaces its item. The domain is ignored
    // throughout this class.
    std::map<std::string, SearchableItem> items;

    void indexItems(const std::vector<SearchableItem>& batch) override {
        // The batch now arriving has number size + 1. With a setting of 2, the first call sees 1
        // and passes, and the second sees 2 and throws before anything of that batch is stored.
        if (failOnBatch && static_cast<int>(batches.size()) + 1 == failOnBatch) {
            throw std::runtime_error("index refused");
        }
        batches.push_back(batch.size());
        for (const auto& i : batch)
            items[i.uniqueIdentifier] = i;
    }
    void deleteDomain(const std::string&) override { items.clear(); }
    void deleteItems(const std::string&, const std::vector<std::string>& ids) override {
        for (const auto& id : ids)
            items.erase(id);
    }
    std::vector<std::string> identifiers(const std::string&) override {
        std::vector<std::string> out;
        for (const auto& [id, _] : items)
            out.push_back(id);
        return out;
    }
};

// The main fixture grown to `total` signs.
std::shared_ptr<data::DictionaryStore> dictionaryOf(const kt::TempDir& dir, int total) {
    const auto source = kt::buildFixtureDatabase(kt::mainDictionaryFixture, dir / "source.db");
    {
        // The inner scope closes this connection before the file is installed below.
        auto db = platform::sql::Database::open(source, platform::sql::OpenMode::readWrite);
        // Ids run from 1000 up to the bound, both included. If the fixture held 10 signs and 1200
        // were wanted, the bound would be 2189 and 1190 rows would be added. The count is taken
        // before the insert starts. The row with id 1000 is added whatever the bound, so the total
        // has to exceed the fixture's own count.
        db->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO words (id, gloss, gloss_normalized) SELECT i, 'word' || i, 'word' || i "
            "FROM n",
            {1000 + total - 1 -
             static_cast<int>(db->fetchValue("SELECT COUNT(*) FROM words")->integer().value())});
    }
    const data::DatabaseLocation location(dir / "Dictionary");
    // Installing must come first, since the next call opens a dictionary that already exists at
    // this location.
    data::DictionaryStore::installing(source, location);
    return data::DictionaryStore::openingExistingAt(location);
}

TEST(SpotlightIndexer, IndexesInBatchesOnceAVersion) {
    kt::TempDir dir;
    auto store = dictionaryOf(dir, 1200);
    ASSERT_EQ(store->signCount(), 1200);
    platform::MemoryDefaults defaults;
    RecordingIndex index;
    EXPECT_EQ(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index), 1200);
    // 1200 signs split into two full batches of 500 and a remainder of 200.
    EXPECT_EQ(index.batches, (std::vector<std::size_t>{500, 500, 200}));
    EXPECT_EQ(defaults.integer("SpotlightIndexedDataVersion"), store->dataVersion());

    // Emptied so that anything recorded from here on belongs to the second run, which should send
    // nothing because the stored version matches.
    index.batches.clear();
    EXPECT_EQ(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index), 0);
    EXPECT_TRUE(index.batches.empty());

    EXPECT_FALSE(index.items.at("1").thumbnailData);  // no illustration store
    EXPECT_EQ(index.items.at("1").contentType, "public.content");

    // Removing the items leaves the stored version alone. The next run therefore still sees the
    // dictionary as indexed and does not fill the index again.
    SpotlightIndexer::removeAll(index);
    EXPECT_TRUE(index.items.empty());
    EXPECT_EQ(defaults.integer("SpotlightIndexedDataVersion"), store->dataVersion());
    EXPECT_EQ(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index), 0);
    EXPECT_TRUE(index.items.empty());
}

TEST(SpotlightIndexer, AFailedBatchKeepsTheRecordedVersion) {
    kt::TempDir dir;
    auto store = dictionaryOf(dir, 1200);
    platform::MemoryDefaults defaults;
    RecordingIndex index;
    index.failOnBatch = 2;
    EXPECT_THROW(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index),
                 std::runtime_error);
    // The first batch stays in the index although the run failed. With no version stored, a later
    // run does not mistake this partial index for a finished one.
    EXPECT_EQ(index.items.size(), 500u);
    EXPECT_FALSE(defaults.integer("SpotlightIndexedDataVersion"));
}

TEST(SpotlightIndexer, LargeDictionariesAreIndexedWholeAndGoneSignsRemoved) {
    kt::TempDir dir;
    auto store = dictionaryOf(dir, 10500);
    platform::MemoryDefaults defaults;
    RecordingIndex index;
    index.items["999999"] = SearchableItem{};  // a sign from an older dictionary
    EXPECT_EQ(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index), 10500);
    EXPECT_EQ(index.items.size(), 10500u);
    // Holds whether the old sign is deleted by its identifier or the whole domain is emptied
    // before indexing.
    EXPECT_FALSE(index.items.count("999999"));
}

TEST(SpotlightIndexer, ItemTextsAndThumbnail) {
    // The description joins the second and third texts with a middle dot and leaves out the first,
    // while the keywords keep all three in order. With the optional texts missing, the description
    // is empty rather than a lone separator.
    data::SignSummary both{1, "hello", "hi", "kia ora", "hello-1.png", std::nullopt, 0};
    auto item = SpotlightIndexer::item(both);
    EXPECT_EQ(item.uniqueIdentifier, "1");
    EXPECT_EQ(item.domainIdentifier, "nz.korvala.sign");
    EXPECT_EQ(item.contentDescription, "hi \u00B7 kia ora");
    EXPECT_EQ(item.keywords, (std::vector<std::string>{"hello", "hi", "kia ora"}));
    data::SignSummary plain{2, "tea", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(SpotlightIndexer::item(plain).contentDescription, "");
    EXPECT_EQ(SpotlightIndexer::item(plain).keywords, (std::vector<std::string>{"tea"}));

    // A black 320 x 240 picture lands at 160 x 120 with its corner at (10, 30).
    auto image = platform::Image::make(320, 240);
    // Sets just the fourth byte of each pixel, the alpha. The colour bytes stay as the image was
    // made, and the black expected below depends on them being zero.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            image.row(y)[x * 4 + 3] = 255;
    // The picture is halved to fit and centred on a 180 x 180 square: (180 - 160) / 2 = 10 and
    // (180 - 120) / 2 = 30. It covers columns 10 to 169 and rows 30 to 149.
    auto png = SpotlightIndexer::thumbnail(image);
    ASSERT_TRUE(png);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(180, 180));
    EXPECT_EQ(decoded.format(), QImage::Format_Grayscale8);
    // White outside the picture, black inside. Apart from this corner point, the samples lie two
    // pixels from an edge, on one side or the other, so the exact shade of the edge pixels is left
    // open.
    EXPECT_EQ(qGray(decoded.pixel(5, 5)), 255);
    EXPECT_EQ(qGray(decoded.pixel(12, 32)), 0);
    EXPECT_EQ(qGray(decoded.pixel(167, 147)), 0);
    EXPECT_EQ(qGray(decoded.pixel(12, 28)), 255);
    EXPECT_EQ(qGray(decoded.pixel(8, 100)), 255);
}

TEST(SpotlightIndexer, ThumbnailsComeFromTheIllustrations) {
    kt::TempDir dir;
    auto store = dictionaryOf(dir, 14);
    // The folder has to exist before the picture is saved, since QImage does not create it.
    std::filesystem::create_directories(dir / "signs");
    QImage picture(40, 20, QImage::Format_RGBA8888);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "signs" / "hello-1.png").string())));
    platform::MemoryDefaults defaults;
    RecordingIndex index;
    SpotlightIndexer::indexIfNeeded(*store, media::IllustrationStore(dir / "signs"), defaults,
                                    index);
    // The saved file name is what links the picture to sign 1.
    EXPECT_TRUE(index.items.at("1").thumbnailData);
    EXPECT_FALSE(index.items.at("2").thumbnailData);  // its picture is not in the folder
}

TEST(SpotlightIndexer, SignIdentifiers) {
    EXPECT_EQ(SpotlightIndexer::signID("1234"), 1234);
    // A leading sign is accepted in front of digits, but a sign alone is not a number.
    EXPECT_EQ(SpotlightIndexer::signID("+7"), 7);
    EXPECT_EQ(SpotlightIndexer::signID("-3"), -3);
    // The whole text must be a number, without leading spaces or trailing letters. The last value
    // exceeds 64 bits and must give no result rather than a clamped or wrapped id.
    for (const char* bad : {"", "+", "12a", " 12", "99999999999999999999"}) {
        EXPECT_FALSE(SpotlightIndexer::signID(bad)) << bad;
    }
}

TEST(SqliteSearchIndex, StoresReplacesSearchesAndDeletes) {
    kt::TempDir dir;
    ui::SqliteSearchIndex index(dir / "index.db");
    SearchableItem a{"1",
                     "nz.korvala.sign",
                     "public.content",
                     "hello",
                     "kia ora",
                     {"hello", "kia ora"},
                     std::vector<std::uint8_t>{1, 2}};
    SearchableItem b{"2", "nz.korvala.sign", "public.content", "tea", "", {"tea"}, std::nullopt};
    index.indexItems({a, b});
    // Same identifier with a new title: the second call must replace the stored item, so the count
    // below stays at two.
    a.title = "hello there";
    index.indexItems({a});
    EXPECT_EQ(index.item("nz.korvala.sign", "1"), a);
    EXPECT_EQ(index.identifiers("nz.korvala.sign").size(), 2u);
    // A word inside the text is found, and so is the beginning of one: "he" finds "hello".
    EXPECT_EQ(index.search("nz.korvala.sign", "ora"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(index.search("nz.korvala.sign", "he"), (std::vector<std::string>{"1"}));
    // Quotes and operators typed by a user must be taken as plain text. An unbalanced quote may
    // find nothing, but it must not throw a query syntax error.
    EXPECT_TRUE(index.search("nz.korvala.sign", "\" OR * NEAR(").empty());
    index.deleteItems("nz.korvala.sign", {"1"});
    EXPECT_EQ(index.identifiers("nz.korvala.sign"), (std::vector<std::string>{"2"}));
    index.deleteDomain("nz.korvala.sign");
    EXPECT_TRUE(index.identifiers("nz.korvala.sign").empty());
}

}  // namespace

// Where the file system refuses flock, the indexed version is still recorded in the defaults
// file, so the next start does not index again.
TEST(SpotlightIndexer, WhereFlockIsRefusedTheVersionIsStillRecorded) {
    kt::TempDir dir;
    auto store = dictionaryOf(dir, 20);
    // The hook is static, so it affects file locks across the whole process until it is reset. It
    // answers with an error code for flock and with 0 for other methods.
    platform::FileLock::refusal = [](platform::FileLock::Method method) {
        return method == platform::FileLock::Method::flock ? EOPNOTSUPP : 0;
    };
    RecordingIndex index;
    {
        // This scope ends the first defaults object before a second one opens the same file, so
        // the version checked below comes from disk and not from memory.
        platform::FileDefaults defaults(dir / "config" / "defaults.json");
        EXPECT_EQ(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index), 20);
    }
    platform::FileDefaults defaults(dir / "config" / "defaults.json");
    EXPECT_EQ(defaults.integer("SpotlightIndexedDataVersion"), store->dataVersion());
    EXPECT_EQ(SpotlightIndexer::indexIfNeeded(*store, std::nullopt, defaults, index), 0);
    // Has to run before other tests use locks. The checks above are EXPECT ones, which carry on
    // after a failure and so still reach this line.
    platform::FileLock::refusal = nullptr;
}
