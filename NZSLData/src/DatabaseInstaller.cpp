#include "DatabaseInstaller.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "DatabaseSchema.hpp"
#include "korvala/platform/Files.hpp"

namespace fs = std::filesystem;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::platform::sql::SqliteError;

namespace korvala::data::DatabaseInstaller {

namespace {

// The full-text tables. Each sign's row id is its place in the search order (variant number as
// an integer, then normalised gloss, then id), so the rows of any one match kind come out of
// the index already in result order and a search reads only as many as it returns. One- and
// two-letter prefixes get an index of their own in both tables, so a first keystroke reads one
// list of signs and one of sentences.
constexpr std::string_view fullTextScript = R"sql(
DROP TABLE IF EXISTS sign_fts;
CREATE VIRTUAL TABLE sign_fts USING fts5(
    sign_id UNINDEXED, gloss, minor, maori,
    tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2');
INSERT INTO sign_fts (rowid, sign_id, gloss, minor, maori)
    SELECT row_number() OVER (
               ORDER BY CAST(NULLIF(variant_number, '') AS INTEGER), gloss_normalized, id),
           id, gloss_normalized, minor_normalized, maori_normalized
    FROM words;
DROP TABLE IF EXISTS example_fts;
CREATE VIRTUAL TABLE example_fts USING fts5(
    sign_id UNINDEXED, display_order UNINDEXED, translation,
    tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2');
INSERT INTO example_fts (sign_id, display_order, translation)
    SELECT word_id, display_order, translation FROM examples
    WHERE translation IS NOT NULL AND translation != '';
)sql";

// The secondary indexes: the facets and lookups (the handshape filter compares the folded
// code), the exact-gloss comparisons, and the browse order (normalised gloss, then variant),
// which lets an unfiltered browse read only its rows. The browse index also carries the
// columns the list filters test, so a filtered browse reads a sign's row only when it passes.
constexpr std::string_view secondaryScript = R"sql(
CREATE INDEX IF NOT EXISTS idx_words_handshape ON words(handshape);
CREATE INDEX IF NOT EXISTS idx_words_handshape_folded ON words(lower(handshape));
CREATE INDEX IF NOT EXISTS idx_words_location_identifier ON words(location_identifier);
CREATE INDEX IF NOT EXISTS idx_word_topics_topic ON word_topics(topic_name);
CREATE INDEX IF NOT EXISTS idx_word_topics_word ON word_topics(word_id);
CREATE INDEX IF NOT EXISTS idx_examples_word ON examples(word_id);
CREATE INDEX IF NOT EXISTS idx_videos_word ON videos(word_id);
DROP INDEX IF EXISTS idx_words_browse_order;
CREATE INDEX IF NOT EXISTS idx_words_browse
    ON words(gloss_normalized, CAST(NULLIF(variant_number, '') AS INTEGER),
             usage, word_classes, location_identifier);
CREATE INDEX IF NOT EXISTS idx_words_minor_normalized ON words(minor_normalized);
CREATE INDEX IF NOT EXISTS idx_words_maori_normalized ON words(maori_normalized);
)sql";

std::string markerScript() {
    return "DROP TABLE IF EXISTS " + std::string(indexLayoutTable) + "; CREATE TABLE " +
           std::string(indexLayoutTable) + " (version INTEGER NOT NULL); INSERT INTO " +
           std::string(indexLayoutTable) + " (version) VALUES (" +
           std::to_string(indexLayoutVersion) + ");";
}

}  // namespace

const std::string indexScript =
    std::string(fullTextScript) + std::string(secondaryScript) + markerScript();
const std::string secondaryIndexScript(secondaryScript);

std::int64_t indexLayoutOf(Database& db) {
    return db.read([](Database& d) -> std::int64_t {
        if (!schema::isRealTable(d, std::string(indexLayoutTable)) ||
            !schema::isRealTable(d, "sign_fts")) {
            return 0;
        }
        const auto version =
            d.fetchValue("SELECT max(version) FROM " + std::string(indexLayoutTable));
        return version ? version->integer().value_or(0) : 0;
    });
}

namespace {

struct Installed {
    std::int64_t version = 0;
    bool isIndexed = false;
};

std::int64_t userVersion(Database& db) {
    const auto value = db.fetchValue("PRAGMA user_version");
    return value ? value->integer().value_or(0) : 0;
}

// A file SQLite reports as not a database or damaged cannot be used by anyone; the shipped
// copy takes its place rather than failing every start.
bool isUnreadableDatabase(const SqliteError& error) {
    return error.kind() == platform::sql::ErrorKind::notADatabase ||
           error.kind() == platform::sql::ErrorKind::corrupt;
}

Installed readInstalled(const fs::path& file) {
    auto db = Database::open(file, OpenMode::readOnly);
    return Installed{db->read([](Database& d) { return userVersion(d); }),
                     indexLayoutOf(*db) == indexLayoutVersion};
}

// Why the file in place cannot be used at all, so that the shipped copy takes its place
// rather than every start failing: something other than a regular file (a folder, a FIFO
// that would block the open), a file SQLite cannot read as a database, or one without the
// tables, columns or signs the store reads, or with damaged pages. Nothing when it is usable;
// other failures (a busy or unreadable file) pass through.
std::optional<std::string> whyUnusable(const fs::path& file) {
    if (!fs::is_regular_file(file))
        return std::string("not a regular file");
    try {
        auto db = Database::open(file, OpenMode::readOnly);
        return schema::whyUnusable(*db);
    } catch (const SqliteError& error) {
        if (isUnreadableDatabase(error))
            return std::string(error.what());
        throw;
    }
}

std::int64_t readVersion(const fs::path& file) {
    auto db = Database::open(file, OpenMode::readOnly);
    return db->read([](Database& d) { return userVersion(d); });
}

std::string amountOf(std::uintmax_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Copies the source next to the target, makes it 0644, indexes it, flushes it and renames it
// over the target in one step. Any failure removes the temporary copy and leaves the target
// (if any) as it was.
void copyIntoPlace(const fs::path& source, const fs::path& target) {
    try {
        platform::files::replaceAtomically(target, [&](const fs::path& temp) {
            fs::copy_file(source, temp, fs::copy_options::none);
            fs::permissions(temp, fs::perms(0644), fs::perm_options::replace);
            auto db = Database::open(temp, OpenMode::readWrite);
            runIndexScript(*db);
        });
    } catch (const std::exception&) {
        // A small or full disk shows up as whatever the file system says (often an input or
        // output error): say what the learner can do something about.
        std::error_code ec;
        const auto needed = fs::file_size(source, ec);
        struct statvfs space {};
        if (!ec && ::statvfs(target.parent_path().c_str(), &space) == 0) {
            const auto free = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
            // The copy and its index take a little more room than the file itself.
            if (free < needed + needed / 4 + 1024 * 1024) {
                throw std::runtime_error(
                    "There is not enough room on the disk for the dictionary in " +
                    target.parent_path().string() + ": it needs " + amountOf(needed + needed / 4) +
                    " and " + amountOf(free) + " are free.");
            }
        }
        throw;
    }
}

}  // namespace

void runIndexScript(Database& database) {
    database.write([](Database& d) { d.executeScript(indexScript); });
}

fs::path install(const fs::path& source, const fs::path& folder) {
    platform::files::createPrivateDirectories(folder);
    // Installs and updates killed part way leave their temporaries here.
    platform::files::removeStaleTemporaries(folder);
    const fs::path target = folder / "nzsl.db";
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (!fs::exists(status)) {
        copyIntoPlace(source, target);
        return target;
    }
    if (whyUnusable(target)) {
        // A folder (or a link to one) cannot be renamed over: it goes first.
        if (!fs::is_regular_file(target))
            fs::remove_all(target);
        copyIntoPlace(source, target);
        return target;
    }
    const Installed installed = readInstalled(target);
    const std::int64_t sourceVersion = readVersion(source);
    if (installed.version < sourceVersion) {
        copyIntoPlace(source, target);
        return target;
    }
    if (!installed.isIndexed) {
        auto db = Database::open(target, OpenMode::readWrite);
        runIndexScript(*db);
    }
    return target;
}

}  // namespace korvala::data::DatabaseInstaller
