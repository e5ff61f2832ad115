/*
 * Keeps searchable items in a SQLite file and finds them by the start of their words. The items
 * table holds the rows, and triggers copy their text into a full-text table, so the methods write
 * only to items while search joins the two. The constructor leaves db_ open with both tables made,
 * which the other methods rely on, apart from the static path helper.
 */
#include "korvala/ui/app/SearchIndex.hpp"

#include "korvala/platform/Files.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace korvala::ui {

using platform::sql::Arguments;
using platform::sql::Value;

namespace {

// The full-text table keeps no copy of the text (content='items'), so removing an entry needs the
// old column values, which items_ad hands over with the 'delete' command. No trigger covers
// UPDATE: a row changed in place would leave its old words searchable, so a change must be a
// DELETE and then an INSERT.
void makeTables(platform::sql::Database& db) {
    db.executeScript(R"sql(
        PRAGMA journal_mode = WAL;
        CREATE TABLE IF NOT EXISTS items (
            domain TEXT NOT NULL,
            identifier TEXT NOT NULL,
            content_type TEXT NOT NULL,
            title TEXT NOT NULL,
            description TEXT NOT NULL,
            keywords TEXT NOT NULL,
            thumbnail BLOB,
            PRIMARY KEY (domain, identifier)
        );
        CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(
            title, description, keywords, content='items', content_rowid='rowid',
            tokenize='unicode61 remove_diacritics 2');
        CREATE TRIGGER IF NOT EXISTS items_ai AFTER INSERT ON items BEGIN
            INSERT INTO items_fts(rowid, title, description, keywords)
            VALUES (new.rowid, new.title, new.description, new.keywords);
        END;
        CREATE TRIGGER IF NOT EXISTS items_ad AFTER DELETE ON items BEGIN
            INSERT INTO items_fts(items_fts, rowid, title, description, keywords)
            VALUES ('delete', old.rowid, old.title, old.description, old.keywords);
        END;
    )sql");
}

}  // namespace

SqliteSearchIndex::SqliteSearchIndex(const std::filesystem::path& file) {
    if (file.has_parent_path())
        platform::files::createPrivateDirectories(file.parent_path());
    // A FIFO or a device in the index's place would hold the start in its first read, and a
    // file that is no index would stop it being made: either is moved aside and the index,
    // which is made again from the dictionary anyway, starts afresh.
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is moved aside too, even one that
    // points to a regular file.
    const auto status = std::filesystem::symlink_status(file, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        platform::files::moveAside(file);
    // SQLite can put off reading a file's header until the first statement, so a file that is no
    // database may fail only in makeTables, which is why that call is inside the try.
    try {
        db_ = platform::sql::Database::open(file, platform::sql::OpenMode::readWriteCreate);
        makeTables(*db_);
    } catch (const platform::sql::Error& error) {
        using platform::sql::ErrorKind;
        if (error.kind() != ErrorKind::notADatabase && error.kind() != ErrorKind::corrupt)
            throw;
        // The connection is dropped before its file is moved. The -wal and -shm files go along,
        // since SQLite could otherwise pair the old log with the new database.
        db_.reset();
        platform::files::moveAside(file, {"-wal", "-shm"});
        db_ = platform::sql::Database::open(file, platform::sql::OpenMode::readWriteCreate);
        makeTables(*db_);
    }
}

std::filesystem::path SqliteSearchIndex::defaultFile() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // An empty XDG_DATA_HOME counts as unset. With HOME missing as well, the path is relative to
    // the working directory: ./.local/share/korvala/search-index.db.
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : ".") / ".local" / "share";
    }
    return base / "korvala" / "search-index.db";
}

void SqliteSearchIndex::indexItems(const std::vector<SearchableItem>& items) {
    db_->write([&](platform::sql::Database& db) {
        for (const auto& item : items) {
            // Deleting first lets an item be indexed again without breaking the primary key, and
            // fires items_ad so its old words go. INSERT OR REPLACE would not do: by default
            // SQLite fires no delete triggers for the rows it replaces. If a batch names an item
            // twice, the later one stays.
            db.execute("DELETE FROM items WHERE domain = ? AND identifier = ?",
                       {item.domainIdentifier, item.uniqueIdentifier});
            std::string keywords;
            for (const auto& k : item.keywords)
                keywords += (keywords.empty() ? "" : "\n") + k;
            Value thumbnail =
                item.thumbnailData ? Value(platform::sql::Blob(*item.thumbnailData)) : Value();
            db.execute(
                "INSERT INTO items (domain, identifier, content_type, title, description, "
                "keywords, "
                "thumbnail) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {item.domainIdentifier, item.uniqueIdentifier, item.contentType, item.title,
                 item.contentDescription, keywords, thumbnail});
        }
    });
}

void SqliteSearchIndex::deleteDomain(const std::string& domain) {
    db_->write([&](platform::sql::Database& db) {
        db.execute("DELETE FROM items WHERE domain = ?", {domain});
    });
}

void SqliteSearchIndex::deleteItems(const std::string& domain,
                                    const std::vector<std::string>& identifiers) {
    db_->write([&](platform::sql::Database& db) {
        for (const auto& id : identifiers) {
            db.execute("DELETE FROM items WHERE domain = ? AND identifier = ?", {domain, id});
        }
    });
}

std::vector<std::string> SqliteSearchIndex::identifiers(const std::string& domain) {
    std::vector<std::string> out;
    for (const auto& row :
         db_->fetchAll("SELECT identifier FROM items WHERE domain = ? ORDER BY rowid", {domain})) {
        out.push_back(row[0].text().value_or(""));
    }
    return out;
}

std::optional<SearchableItem> SqliteSearchIndex::item(const std::string& domain,
                                                      const std::string& identifier) {
    auto row = db_->fetchOne(
        "SELECT content_type, title, description, keywords, thumbnail FROM items "
        "WHERE domain = ? AND identifier = ?",
        {domain, identifier});
    if (!row)
        return std::nullopt;
    SearchableItem item;
    item.domainIdentifier = domain;
    item.uniqueIdentifier = identifier;
    item.contentType = (*row)[0].text().value_or("");
    item.title = (*row)[1].text().value_or("");
    item.contentDescription = (*row)[2].text().value_or("");
    const std::string keywords = (*row)[3].text().value_or("");
    std::size_t start = 0;
    // Splits what indexItems joined: "a\nb" gives "a" at 0 to 1, then "b" at 2 to 3, and start
    // becomes 4, past the size of 3. The <= keeps an empty last keyword, as in "a\n", and the
    // empty check makes an empty column give no keywords.
    while (!keywords.empty() && start <= keywords.size()) {
        auto end = keywords.find('\n', start);
        if (end == std::string::npos)
            end = keywords.size();
        item.keywords.push_back(keywords.substr(start, end - start));
        start = end + 1;
    }
    if (auto blob = (*row)[4].blob())
        item.thumbnailData = *blob;
    return item;
}

std::vector<std::string> SqliteSearchIndex::search(const std::string& domain,
                                                   const std::string& text) {
    // Each word becomes a quoted prefix term, so nothing the user types is read as query syntax.
    std::string query;
    std::string word;
    auto flush = [&] {
        if (word.empty())
            return;
        if (!query.empty())
            query += ' ';
        query += platform::sql::fullTextPhrase(word, true);
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            flush();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it, so it is flushed here.
    flush();
    std::vector<std::string> out;
    if (query.empty())
        return out;
    // Terms parted by a space must all match in FTS5. bm25 gives better matches lower numbers, so
    // ascending order puts the best first.
    for (const auto& row : db_->fetchAll(
             "SELECT items.identifier FROM items_fts JOIN items ON items.rowid = items_fts.rowid "
             "WHERE items_fts MATCH ? AND items.domain = ? ORDER BY bm25(items_fts)",
             {query, domain})) {
        out.push_back(row[0].text().value_or(""));
    }
    return out;
}

}  // namespace korvala::ui
