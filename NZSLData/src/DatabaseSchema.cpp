/*
 * Decides whether a database file has the shape the store relies on. Two fixed lists name the
 * tables and columns, one for the base tables and one for the full-text tables, and small queries
 * compare a file with them. A base table that falls short makes the file unusable, while missing
 * full-text tables only yield false, since they can be rebuilt from the base tables.
 */
#include "DatabaseSchema.hpp"

#include <algorithm>

namespace korvala::data::schema {

namespace sql = platform::sql;

const std::vector<RequiredTable>& requiredTables() {
    static const std::vector<RequiredTable> tables{
        {"words",
         {"id",
          "gloss",
          "minor",
          "maori",
          "picture",
          "video",
          "handshape",
          "location",
          "location_identifier",
          "variant_number",
          "age_groups",
          "contains_numbers",
          "is_directional",
          "is_fingerspelling",
          "is_locatable",
          "one_or_two_handed",
          "inflection_manner_and_degree",
          "inflection_plural",
          "inflection_temporal",
          "hint",
          "related_to",
          "usage",
          "usage_notes",
          "word_classes",
          "gloss_normalized",
          "minor_normalized",
          "maori_normalized"}},
        {"examples", {"word_id", "display_order", "sentence", "translation", "video"}},
        {"videos", {"word_id", "video_type", "filename", "url", "display_order"}},
        {"topics", {"name"}},
        {"word_topics", {"word_id", "topic_name"}},
    };
    return tables;
}

const std::vector<RequiredTable>& fullTextTables() {
    static const std::vector<RequiredTable> tables{
        {"sign_fts", {"sign_id", "gloss", "minor", "maori"}},
        {"example_fts", {"sign_id", "display_order", "translation"}},
    };
    return tables;
}

bool isRealTable(sql::Database& db, const std::string& name) {
    // SQLite lists virtual tables under type 'table' too, so the full-text tables pass. The name
    // is compared case-sensitively.
    return db.fetchValue("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name})
        .has_value();
}

std::optional<std::string> missingColumn(sql::Database& db, const RequiredTable& table) {
    std::vector<std::string> present;
    db.forEachRow("SELECT name FROM pragma_table_info(?)", {table.name}, [&](const sql::Row& row) {
        if (auto name = row[0].text())
            present.push_back(*name);
        return true;
    });
    for (const char* column : table.columns) {
        if (std::find(present.begin(), present.end(), column) == present.end())
            return std::string(column);
    }
    return std::nullopt;
}

bool hasUsableFullTextTables(sql::Database& db) {
    for (const auto& table : fullTextTables()) {
        if (!isRealTable(db, table.name) || missingColumn(db, table))
            return false;
    }
    return true;
}

std::optional<std::string> whyUnusable(sql::Database& db) {
    return db.read([](sql::Database& d) -> std::optional<std::string> {
        for (const auto& table : requiredTables()) {
            if (!isRealTable(d, table.name))
                return std::string("no ") + table.name + " table";
            if (auto column = missingColumn(d, table))
                return "no " + *column + " column in " + table.name;
        }
        // EXISTS stops at the first row, so this costs the same for a large dictionary as for a
        // small one.
        const auto signs = d.fetchValue("SELECT EXISTS (SELECT 1 FROM words)");
        if (!signs || signs->integer().value_or(0) == 0)
            return std::string("no signs");
        // Comes last because it walks the pages of the whole file, while the checks above are
        // cheap.
        const auto check = d.fetchValue("PRAGMA quick_check");
        const std::optional<std::string> answer = check ? check->text() : std::nullopt;
        // An empty answer also differs from "ok", so a check that returns nothing counts as
        // damage.
        if (answer != "ok")
            return "damaged: " + answer.value_or("no answer");
        return std::nullopt;
    });
}

}  // namespace korvala::data::schema
