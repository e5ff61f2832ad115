#include "korvala/data/DictionaryStore.hpp"

#include <algorithm>
#include <charconv>

#include "ColumnRules.hpp"
#include "DatabaseInstaller.hpp"
#include "MatchedColumns.hpp"

namespace fs = std::filesystem;
using korvala::platform::sql::Arguments;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::platform::sql::Row;
using korvala::platform::sql::Value;

namespace korvala::data {

namespace {

// A sign passes when its usage does not mention "obscene" and it is not in the topic
// "Sex and sexuality".
constexpr std::string_view safeForWorkCondition =
    "(w.usage IS NULL OR w.usage NOT LIKE '%obscene%') AND NOT EXISTS (SELECT 1 FROM word_topics "
    "wt "
    "WHERE wt.word_id = w.id AND wt.topic_name = 'Sex and sexuality')";

// Opening check: the file must hold at least one sign; its user version is the data version.
std::int64_t openingCheck(Database& db) {
    return db.read([](Database& d) {
        const auto exists = d.fetchValue("SELECT EXISTS (SELECT 1 FROM words)");
        if (!exists || exists->integer().value_or(0) == 0) {
            throw DictionaryStoreError::unusableDatabase("no signs");
        }
        const auto version = d.fetchValue("PRAGMA user_version");
        return version ? version->integer().value_or(0) : std::int64_t{0};
    });
}

// Ids are bound as decimal text. Comparing the column with the text and with the text cast to
// an integer finds the row whether the column stores its ids as INTEGER, TEXT or REAL and
// whatever its affinity, and each side can still use an index on the column.
std::string idMatches(std::string_view column, std::string_view parameter) {
    std::string text = "(";
    for (const std::string_view part :
         {column, std::string_view(" = "), parameter, std::string_view(" OR "), column,
          std::string_view(" = CAST("), parameter, std::string_view(" AS INTEGER))")})
        text += part;
    return text;
}

// Whether a video address names a movie file: its path (before any query or fragment) ends
// in ".mp4" or ".mov", in any ASCII letter case.
bool namesAMovieFile(std::string_view url) {
    const auto end = url.find_first_of("?#");
    const std::string_view path = url.substr(0, end);
    if (path.size() < 4)
        return false;
    std::string extension(path.substr(path.size() - 4));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == ".mp4" || extension == ".mov";
}

}  // namespace

std::string signIDText(std::int64_t id) {
    return std::to_string(id);
}

std::optional<std::int64_t> parseDecimalID(std::string_view text) {
    return columns::parseInteger(text);
}

DictionaryStore::DictionaryStore(std::shared_ptr<Database> reader, std::int64_t dataVersion,
                                 bool rankedFullText)
    : reader_(std::move(reader)), dataVersion_(dataVersion), rankedFullText_(rankedFullText) {}

DictionaryStore::~DictionaryStore() = default;

std::shared_ptr<DictionaryStore> DictionaryStore::open(const fs::path& file) {
    // Opening a FIFO would block for good, and a folder is no database.
    if (!fs::is_regular_file(file))
        throw DictionaryStoreError::unusableDatabase("not a regular file");
    auto reader = Database::open(file, OpenMode::readOnly);
    const auto version = openingCheck(*reader);
    const bool ranked =
        DatabaseInstaller::indexLayoutOf(*reader) == DatabaseInstaller::indexLayoutVersion &&
        addMatchedColumns(*reader);
    return std::shared_ptr<DictionaryStore>(
        new DictionaryStore(std::move(reader), version, ranked));
}

std::shared_ptr<DictionaryStore> DictionaryStore::openingExistingAt(
    const DatabaseLocation& location) {
    const auto file = location.databaseURL();
    // A folder that cannot be searched throws its file-system error rather than claiming
    // that nothing is installed.
    if (!fs::exists(file))
        throw DictionaryStoreError::notInstalled(file);
    return open(file);
}

std::shared_ptr<DictionaryStore> DictionaryStore::installing(const fs::path& databaseToInstall,
                                                             const DatabaseLocation& into) {
    const auto installed = DatabaseInstaller::install(databaseToInstall, into.directory());
    return open(installed);
}

DictionaryStore::SignIDSet DictionaryStore::readSignIDs(std::string_view sql,
                                                        const Arguments& args) {
    SignIDSet ids;
    reader_->read([&](Database& d) {
        d.forEachRow(sql, args, [&](const Row& row) {
            // Ids are read as text whatever their storage class; REAL ids read as their
            // shortest text ("3.0") and so are left out, like any other malformed id.
            const Value& value = row[0];
            std::optional<std::string> text;
            switch (value.storageClass()) {
                case platform::sql::StorageClass::integer:
                    text = std::to_string(*value.integer());
                    break;
                case platform::sql::StorageClass::text:
                    text = value.text();
                    break;
                case platform::sql::StorageClass::real:
                    text = columns::shortestText(*value.real());
                    break;
                default:
                    break;
            }
            if (text) {
                if (auto id = parseDecimalID(*text))
                    ids.insert(*id);
            }
            return true;
        });
    });
    return ids;
}

const DictionaryStore::SignIDSet& DictionaryStore::knownSignIDs() {
    if (!cachedSignIDs_)
        cachedSignIDs_ = readSignIDs("SELECT CAST(id AS TEXT) FROM words");
    return *cachedSignIDs_;
}

std::optional<Sign> DictionaryStore::sign(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto row = reader_->read([&](Database& d) {
        return d.fetchOne("SELECT * FROM words WHERE " + idMatches("id", ":id"),
                          Arguments::named({{":id", signIDText(id)}}));
    });
    if (!row)
        return std::nullopt;
    return Sign::fromRow(*row);
}

std::vector<Topic> DictionaryStore::topics() {
    std::lock_guard lock(mutex_);
    std::vector<Topic> out;
    reader_->read([&](Database& d) {
        d.forEachRow(
            "SELECT t.name AS name, COUNT(wt.topic_name) AS sign_count FROM topics t "
            "LEFT JOIN word_topics wt ON wt.topic_name = t.name GROUP BY t.name ORDER BY t.name "
            "ASC",
            {}, [&](const Row& row) {
                out.push_back(Topic::fromRow(row));
                return true;
            });
    });
    return out;
}

std::vector<Handshape> DictionaryStore::handshapes() {
    std::lock_guard lock(mutex_);
    std::vector<Handshape> out;
    reader_->read([&](Database& d) {
        d.forEachRow(
            "SELECT handshape AS code, COUNT(*) AS sign_count FROM words "
            "WHERE handshape != '' AND TRIM(handshape, ' ' || char(9, 10, 11, 12, 13)) != '' "
            "GROUP BY handshape ORDER BY handshape ASC",
            {}, [&](const Row& row) {
                auto handshape = Handshape::fromRow(row);
                // A code made only of white space the trim above does not know reads as empty.
                if (!handshape.code.empty())
                    out.push_back(std::move(handshape));
                return true;
            });
    });
    return out;
}

std::vector<SignLocation> DictionaryStore::locations() {
    std::lock_guard lock(mutex_);
    std::vector<SignLocation> out;
    reader_->read([&](Database& d) {
        d.forEachRow(
            "SELECT SUBSTR(location_identifier, 1, 2) AS code, MIN(location) AS name, "
            "COUNT(*) AS sign_count FROM words WHERE location_identifier != '' "
            "GROUP BY code ORDER BY code ASC",
            {}, [&](const Row& row) {
                auto location = SignLocation::fromRow(row);
                if (!location.code.empty())
                    out.push_back(std::move(location));
                return true;
            });
    });
    return out;
}

std::vector<SignExample> DictionaryStore::examples(std::int64_t signID) {
    std::lock_guard lock(mutex_);
    const auto& known = knownSignIDs();
    std::vector<SignExample> out;
    reader_->read([&](Database& d) {
        d.forEachRow("SELECT * FROM examples WHERE " + idMatches("word_id", ":id") +
                         " AND sentence IS NOT NULL AND sentence != '' ORDER BY "
                         "CAST(NULLIF(display_order, '') AS INTEGER) ASC",
                     Arguments::named({{":id", signIDText(signID)}}), [&](const Row& row) {
                         out.push_back(SignExample::fromRow(row, known));
                         return true;
                     });
    });
    return out;
}

std::vector<SignExample> DictionaryStore::practiceExamples(
    const std::optional<std::string>& inTopic) {
    std::lock_guard lock(mutex_);
    const auto& known = knownSignIDs();
    // With a topic, EXISTS keeps one row per example even when word_topics repeats a
    // membership row.
    std::string sql =
        "SELECT e.* FROM examples e WHERE e.sentence != '' AND e.translation != '' AND e.video != "
        "''";
    Arguments args;
    if (inTopic) {
        sql +=
            " AND EXISTS (SELECT 1 FROM word_topics wt WHERE wt.word_id = e.word_id AND "
            "wt.topic_name = :topic)";
        args = Arguments::named({{":topic", *inTopic}});
    }
    std::vector<SignExample> out;
    reader_->read([&](Database& d) {
        d.forEachRow(sql, args, [&](const Row& row) {
            out.push_back(SignExample::fromRow(row, known));
            return true;
        });
    });
    return out;
}

std::vector<SignVideo> DictionaryStore::videos(std::int64_t signID) {
    std::lock_guard lock(mutex_);
    std::vector<SignVideo> out;
    reader_->read([&](Database& d) {
        d.forEachRow("SELECT * FROM videos WHERE " + idMatches("word_id", ":id") +
                         " AND (url LIKE '%.mp4%' OR url LIKE '%.mov%') ORDER BY video_type ASC, "
                         "CAST(NULLIF(display_order, '') AS INTEGER) ASC",
                     Arguments::named({{":id", signIDText(signID)}}), [&](const Row& row) {
                         if (namesAMovieFile(row["url"].text().value_or("")))
                             out.push_back(SignVideo::fromRow(row));
                         return true;
                     });
    });
    return out;
}

std::unordered_map<std::int64_t, SignSummary> DictionaryStore::summaries(
    const std::vector<std::int64_t>& ids) {
    std::unordered_map<std::int64_t, SignSummary> out;
    if (ids.empty())
        return out;
    std::lock_guard lock(mutex_);
    reader_->read([&](Database& d) {
        // One statement per chunk so that no statement binds more ids than SQLite allows.
        // Each id is one numbered argument, compared as text and as an integer (see idMatches).
        // Chunks stay small: SQLite resolves numbered arguments in time that grows with their
        // count, so a few hundred per statement is far quicker than one huge statement.
        constexpr int preferredChunk = 500;
        const auto chunk =
            static_cast<std::size_t>(std::max(1, std::min(d.variableLimit(), preferredChunk)));
        for (std::size_t start = 0; start < ids.size(); start += chunk) {
            const std::size_t end = std::min(ids.size(), start + chunk);
            std::string asText;
            std::string asInteger;
            std::vector<Value> args;
            args.reserve(end - start);
            for (std::size_t i = start; i < end; ++i) {
                const auto number = std::to_string(i - start + 1);
                asText += (i == start ? "?" : ", ?") + number;
                asInteger += (i == start ? "CAST(?" : ", CAST(?") + number + " AS INTEGER)";
                args.emplace_back(signIDText(ids[i]));
            }
            const std::string sql =
                "SELECT w.id, w.gloss, w.minor, w.maori, w.picture, w.location_identifier, 0 AS "
                "precedence "
                "FROM words w WHERE w.id IN (" +
                asText + ") OR w.id IN (" + asInteger + ")";
            d.forEachRow(sql, Arguments(std::move(args)), [&](const Row& row) {
                auto summary = SignSummary::fromRow(row);
                out.try_emplace(summary.id, std::move(summary));
                return true;
            });
        }
    });
    return out;
}

bool DictionaryStore::contains(std::int64_t signID) {
    std::lock_guard lock(mutex_);
    return knownSignIDs().contains(signID);
}

std::int64_t DictionaryStore::signCount() {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(knownSignIDs().size());
}

bool DictionaryStore::isSafeForWork(std::int64_t signID) {
    std::lock_guard lock(mutex_);
    const auto value = reader_->read([&](Database& d) {
        return d.fetchValue("SELECT EXISTS (SELECT 1 FROM words w WHERE " +
                                idMatches("w.id", ":id") + " AND " +
                                std::string(safeForWorkCondition) + ")",
                            Arguments::named({{":id", signIDText(signID)}}));
    });
    return value && value->integer().value_or(0) != 0;
}

DictionaryStore::SignIDSet DictionaryStore::safeForWorkSignIDs() {
    std::lock_guard lock(mutex_);
    return readSignIDs("SELECT CAST(w.id AS TEXT) FROM words w WHERE " +
                       std::string(safeForWorkCondition));
}

}  // namespace korvala::data
