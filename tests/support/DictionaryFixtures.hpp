#pragma once
// Dictionary fixtures for tests: small SQL files under tests/fixtures/ built into SQLite files
// at test time, installed the way the application installs its shipped dictionary.
//
//   korvala::testing::TempDir dir;
//   auto store = korvala::testing::openFixtureStore(dir.path());          // the main fixture
//   auto location = korvala::testing::installFixture(dir.path(), "dictionary-odd-storage");
//
// Only test executables that link korvala_data may include this header.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Sqlite.hpp"

#ifndef KORVALA_FIXTURES_DIR
#error "DictionaryFixtures.hpp needs KORVALA_FIXTURES_DIR (given to every korvala_test executable)"
#endif

namespace korvala::testing {

/// The main fixture: 14 signs with the edge cases of the records, facets, examples and videos.
inline constexpr std::string_view mainDictionaryFixture = "dictionary-main";
/// The main fixture's data version.
inline constexpr std::int64_t mainDictionaryVersion = 20250101;

/// tests/fixtures/<name>.sql
inline std::filesystem::path fixtureSqlPath(std::string_view name) {
    return std::filesystem::path(KORVALA_FIXTURES_DIR) / (std::string(name) + ".sql");
}

/// The tables of the shipped sample dictionary (data/schema.sql), as the published file has them.
inline std::filesystem::path shippedSchemaPath() {
    return std::filesystem::path(KORVALA_FIXTURES_DIR) / ".." / ".." / "data" / "schema.sql";
}

/// Builds tests/fixtures/<name>.sql into a new database file at `file` (an existing file there
/// is replaced) and returns `file`. The SQL sets its own `PRAGMA user_version`. A fixture with
/// the line "-- uses: schema" is run on the shipped tables (`shippedSchemaPath`).
inline std::filesystem::path buildFixtureDatabase(std::string_view name,
                                                  const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    const auto sql = platform::files::readFile(fixtureSqlPath(name));
    auto db = platform::sql::Database::open(file, platform::sql::OpenMode::readWriteCreate);
    if (sql.find("\n-- uses: schema\n") != std::string::npos)
        db->executeScript(platform::files::readFile(shippedSchemaPath()));
    db->executeScript(sql);
    return file;
}

/// Builds the fixture as "<folder>/<name>.db" and installs it like the shipped dictionary into
/// "<folder>/Dictionary" (full-text tables and indexes added). Returns that location.
inline data::DatabaseLocation installFixture(const std::filesystem::path& folder,
                                             std::string_view name = mainDictionaryFixture) {
    const auto source = buildFixtureDatabase(name, folder / (std::string(name) + ".db"));
    const data::DatabaseLocation location(folder / "Dictionary");
    data::DictionaryStore::installing(source, location);
    return location;
}

/// Installs the fixture as `installFixture` does and opens a store on it.
inline std::shared_ptr<data::DictionaryStore> openFixtureStore(
    const std::filesystem::path& folder, std::string_view name = mainDictionaryFixture) {
    return data::DictionaryStore::openingExistingAt(installFixture(folder, name));
}

}  // namespace korvala::testing
