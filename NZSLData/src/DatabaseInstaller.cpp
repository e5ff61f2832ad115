#include "DatabaseInstaller.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "korvala/platform/Files.hpp"

namespace fs = std::filesystem;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::platform::sql::SqliteError;

namespace korvala::data::DatabaseInstaller {

const std::string_view indexScript = R"sql(
DROP TABLE IF EXISTS sign_fts;
CREATE VIRTUAL TABLE sign_fts USING fts5(
    sign_id UNINDEXED, gloss, minor, maori,
    tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO sign_fts (sign_id, gloss, minor, maori)
    SELECT id, gloss_normalized, minor_normalized, maori_normalized FROM words;
DROP TABLE IF EXISTS example_fts;
CREATE VIRTUAL TABLE example_fts USING fts5(
    sign_id UNINDEXED, display_order UNINDEXED, translation,
    tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO example_fts (sign_id, display_order, translation)
    SELECT word_id, display_order, translation FROM examples
    WHERE translation IS NOT NULL AND translation != '';
CREATE INDEX IF NOT EXISTS idx_words_handshape ON words(handshape);
CREATE INDEX IF NOT EXISTS idx_words_location_identifier ON words(location_identifier);
CREATE INDEX IF NOT EXISTS idx_word_topics_topic ON word_topics(topic_name);
CREATE INDEX IF NOT EXISTS idx_word_topics_word ON word_topics(word_id);
CREATE INDEX IF NOT EXISTS idx_examples_word ON examples(word_id);
CREATE INDEX IF NOT EXISTS idx_videos_word ON videos(word_id);
)sql";

const std::string_view secondaryIndexScript = indexScript.substr(indexScript.find("CREATE INDEX"));

namespace {

struct Installed {
    std::int64_t version = 0;
    bool isIndexed = false;
};

std::int64_t userVersion(Database& db) {
    const auto value = db.fetchValue("PRAGMA user_version");
    return value ? value->integer().value_or(0) : 0;
}

Installed readInstalled(const fs::path& file) {
    auto db = Database::open(file, OpenMode::readOnly);
    return db->read([](Database& d) {
        return Installed{userVersion(d), d.tableExists("sign_fts")};
    });
}

std::int64_t readVersion(const fs::path& file) {
    auto db = Database::open(file, OpenMode::readOnly);
    return db->read([](Database& d) { return userVersion(d); });
}

// A file SQLite reports as not a database or damaged cannot be used by anyone; the shipped
// copy takes its place rather than failing every start.
bool isUnreadableDatabase(const SqliteError& error) {
    return error.kind() == platform::sql::ErrorKind::notADatabase ||
           error.kind() == platform::sql::ErrorKind::corrupt;
}

// Copies the source next to the target, makes it 0644, indexes it, flushes it and renames it
// over the target in one step. Any failure removes the temporary copy and leaves the target
// (if any) as it was.
void copyIntoPlace(const fs::path& source, const fs::path& target) {
    platform::files::replaceAtomically(target, [&](const fs::path& temp) {
        fs::copy_file(source, temp, fs::copy_options::none);
        fs::permissions(temp, fs::perms(0644), fs::perm_options::replace);
        auto db = Database::open(temp, OpenMode::readWrite);
        runIndexScript(*db);
    });
}

}  // namespace

void runIndexScript(Database& database) {
    database.write([](Database& d) { d.executeScript(indexScript); });
}

fs::path install(const fs::path& source, const fs::path& folder) {
    fs::create_directories(folder);
    // Installs and updates killed part way leave their temporaries here.
    platform::files::removeStaleTemporaries(folder);
    const fs::path target = folder / "nzsl.db";
    if (!fs::exists(target)) {
        copyIntoPlace(source, target);
        return target;
    }
    std::optional<Installed> installed;
    try {
        installed = readInstalled(target);
    } catch (const SqliteError& error) {
        if (!isUnreadableDatabase(error))
            throw;
    }
    const std::int64_t sourceVersion = readVersion(source);
    if (!installed || installed->version < sourceVersion) {
        copyIntoPlace(source, target);
        return target;
    }
    if (!installed->isIndexed) {
        auto db = Database::open(target, OpenMode::readWrite);
        runIndexScript(*db);
    }
    return target;
}

}  // namespace korvala::data::DatabaseInstaller
