/*
 * Looks up the latest dictionary release and, when it is newer, downloads, checks and installs it.
 * The download lands beside the installed file under a name built from its version, is validated
 * read-only, then indexed, opened once through a real store, and finally moved over the installed
 * file. That move is the only step that replaces the installed dictionary, so a failure before it
 * leaves the old one in place. Whether the listing address uses HTTPS decides if the download and
 * its redirects must use it too.
 */
#include "korvala/data/DictionaryReleaseRefresh.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "DatabaseInstaller.hpp"
#include "DatabaseSchema.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Iso8601.hpp"
#include "korvala/platform/Json.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

namespace fs = std::filesystem;
namespace files = platform::files;
namespace sql = platform::sql;
using platform::HttpRequest;

namespace {

using schema::hasUsableFullTextTables;
using schema::requiredTables;

/// How long any one query on a downloaded file may run: a hostile file (an endless view, a
/// huge damaged one) is refused within seconds instead of hanging the update.
constexpr std::chrono::milliseconds validationTimeLimit{3000};

// Folds only the ASCII letters of text, whatever the locale. The prefix is compared as it stands,
// so it must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

/// Only web addresses are downloaded from: a listing cannot point the download at a local file.
bool isWebURL(std::string_view text) {
    std::string_view rest;
    if (startsWithIgnoringCase(text, "https://")) {
        rest = text.substr(8);
    } else if (startsWithIgnoringCase(text, "http://")) {
        rest = text.substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/')
        return false;
    for (char c : text) {
        // Spaces and control characters are refused. The cast matters where char is signed: bytes
        // above 0x7F would be negative there and would wrongly count as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

/// Removes what an earlier, interrupted refresh left beside the installed file: incoming
/// databases with their journals (a journal left there would be rolled into the next download
/// of that name, corrupting it), and partial downloads and check folders. Errors are ignored.
void removeLeftovers(const fs::path& folder) {
    // With an error code a missing folder does not throw; the loop is simply never entered.
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    std::vector<fs::path> leftovers;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const bool incoming = name.rfind("incoming-", 0) == 0 || name.rfind(".incoming-", 0) == 0;
        // Searches for ".db" anywhere in the name, so "incoming-20240315.db-journal" is caught
        // along with the database itself.
        if (incoming && name.find(".db") != std::string::npos)
            leftovers.push_back(it->path());
    }
    // Deletes only after the listing is finished, because it is unspecified whether a directory
    // iterator notices entries removed while it runs.
    for (const auto& path : leftovers)
        files::removeQuietly(path);
}

bool isHttps(std::string_view url) {
    return startsWithIgnoringCase(url, "https://");
}

/// Checks a downloaded file before it may replace the installed one.
void validate(const fs::path& incoming, std::int64_t currentVersion, std::int64_t expectedBytes) {
    // A listed size that differs from the file's means a cut-off or garbled download.
    if (expectedBytes > 0) {
        // Reached only when the listing gave a size; zero or less means it is unknown and the
        // comparison is skipped.
        std::error_code error;
        const auto size = fs::file_size(incoming, error);
        if (error || static_cast<std::int64_t>(size) != expectedBytes)
            throw RefreshError::notADatabase();
    }
    std::shared_ptr<sql::Database> db;
    try {
        db = sql::Database::open(incoming, sql::OpenMode::readOnly);
    } catch (const std::exception&) {
        throw RefreshError::notADatabase();
    }
    std::int64_t downloadedVersion = 0;
    try {
        // Set before the first query, so that it covers the integrity check and the count as well.
        db->setTimeLimit(validationTimeLimit);
        db->read([&](sql::Database& d) {
            // Downloaded data is outside input: only plain tables, never code that runs when
            // they are read (a view in place of a table, a trigger).
            if (d.fetchValue("SELECT 1 FROM sqlite_master WHERE type IN ('view', 'trigger')"))
                throw RefreshError::notADatabase();
            const auto check = d.fetchValue("PRAGMA quick_check");
            if (!check || check->text() != std::optional<std::string>("ok"))
                throw RefreshError::notADatabase();
            // Goes through all the tables before looking at any column, so a missing table is
            // reported ahead of a missing column in an earlier one.
            for (const auto& table : requiredTables()) {
                if (!schema::isRealTable(d, table.name))
                    throw RefreshError::wrongSchema(table.name);
            }
            for (const auto& table : requiredTables()) {
                if (auto column = schema::missingColumn(d, table)) {
                    // Worded to fit the message, which adds "table" at the end: "missing its gloss
                    // column of the words table".
                    throw RefreshError::wrongSchema(*column + " column of the " + table.name);
                }
            }
            const auto count = d.fetchValue("SELECT count(*) FROM words");
            if (!count || count->integer().value_or(0) <= 0)
                throw RefreshError::empty();
            // The version stored in the file is what counts from here on, not the one in the tag.
            // SQLite reports 0 for a file that never set it.
            const auto version = d.fetchValue("PRAGMA user_version");
            downloadedVersion = version ? version->integer().value_or(0) : 0;
        });
    } catch (const RefreshError&) {
        // Keeps the specific reason thrown inside the read. Any other failure, such as a query
        // SQLite gives up on, becomes notADatabase below.
        throw;
    } catch (const std::exception&) {
        throw RefreshError::notADatabase();
    }
    // An equal version is refused too, so the same dictionary is never installed over itself.
    if (!(currentVersion < downloadedVersion))
        throw RefreshError::notNewer(downloadedVersion, currentVersion);
}

/// A fresh read-only store must open the file and answer a search on each full-text table.
void checkAStoreOpens(const fs::path& incoming) {
    // A store is opened by folder and looks for "nzsl.db" in it, so the download gets that name in
    // a folder of its own, without copying the data.
    const fs::path folder = files::temporarySibling(incoming);
    try {
        fs::create_directory(folder);
        std::error_code linkError;
        fs::create_hard_link(incoming, folder / "nzsl.db", linkError);
        // Takes over where the file system cannot make hard links. The path is made absolute
        // because a relative target would be resolved from the folder of the link.
        if (linkError)
            fs::create_symlink(fs::absolute(incoming), folder / "nzsl.db");
        {
            // The inner block ends the store's life before its folder is removed.
            auto store = DictionaryStore::openingExistingAt(DatabaseLocation(folder));
            // The results are dropped: what matters is that neither search throws.
            store->search(SearchQuery{"a", {}, true, 1});
            store->searchExamples("a", 1);
        }
    } catch (const std::exception&) {
        files::removeQuietly(folder);
        throw RefreshError::notADatabase();
    }
    files::removeQuietly(folder);
}

void install(const fs::path& incoming, const DatabaseLocation& location) {
    {
        // The inner block lets go of the write connection before the file is opened again, flushed
        // and moved.
        auto db = sql::Database::open(incoming, sql::OpenMode::readWrite);
        db->write([](sql::Database& d) {
            // Full-text tables that came with the download are kept and no layout marker is
            // written. Unless the file brings a current marker of its own, the next
            // DatabaseInstaller::install therefore rebuilds them once.
            if (hasUsableFullTextTables(d)) {
                d.executeScript(DatabaseInstaller::secondaryIndexScript);
            } else {
                d.executeScript(DatabaseInstaller::indexScript);
            }
        });
    }
    // Must follow the indexing, since the searches need the full-text tables that the script may
    // only just have built.
    checkAStoreOpens(incoming);
    files::createPrivateDirectories(location.directory());
    // Flushed before the rename, so that a power cut cannot leave the installed name pointing at
    // contents that never reached the disk.
    files::syncFile(incoming);
    // Same folder, so one rename: readers see the old file or the new one, never neither.
    files::moveReplacing(incoming, location.databaseURL());
}

}  // namespace

std::string DataRefresh::latestReleaseURL() {
    const char* env = std::getenv("KORVALA_RELEASE_HOST");
    // A variable that is set but empty counts as unset.
    std::string host = (env && *env) ? std::string(env) : std::string(defaultReleaseHost);
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    if (!startsWithIgnoringCase(host, "https://") && !startsWithIgnoringCase(host, "http://")) {
        host = "https://" + host;
    }
    return host + "/repos/" + std::string(releaseOwner) + "/" + std::string(releaseRepository) +
           "/releases/latest";
}

DataRefresh::DataRefresh(std::string releaseURL, std::shared_ptr<platform::HttpClient> session,
                         Clock now)
    : releaseURL_(std::move(releaseURL)), session_(std::move(session)), now_(std::move(now)) {
    if (!session_)
        throw std::invalid_argument("DataRefresh needs an HTTP client");
    if (!now_) {
        // Rounds down to whole seconds, the precision that readListing takes.
        now_ = [] {
            return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        };
    }
}

fs::path DataRefresh::incomingFile(const DatabaseLocation& location, std::int64_t version) {
    // Version 20240315 gives "incoming-20240315.db". The prefix must stay in step with
    // removeLeftovers, and the folder must be the installed file's own so that the final move is a
    // plain rename.
    return location.directory() / ("incoming-" + std::to_string(version) + ".db");
}

DictionaryRelease DataRefresh::readListing(std::string_view body, std::chrono::sys_seconds now) {
    using nlohmann::json;
    const json listing = platform::parseJson(body);
    // Malformed text arrives as a discarded value rather than an exception, so both tests lead to
    // the same error.
    if (listing.is_discarded() || !listing.is_object())
        throw RefreshError::unreadableRelease("not JSON");
    const auto tagField = listing.find("tag_name");
    if (tagField == listing.end() || !tagField->is_string())
        throw RefreshError::unreadableRelease("no tag_name");
    const std::string tag = tagField->get<std::string>();
    const auto version = DictionaryRelease::versionFromTag(tag);
    if (!version)
        throw RefreshError::unreadableRelease("tag " + tag + " carries no date");

    // "assets" counts only as an array of objects; an array holding anything else is read as
    // no assets at all.
    const json* asset = nullptr;
    auto assets = listing.find("assets");
    const bool assetsAreObjects =
        assets != listing.end() && assets->is_array() &&
        std::all_of(assets->begin(), assets->end(), [](const json& a) { return a.is_object(); });
    if (assetsAreObjects) {
        for (const auto& candidate : *assets) {
            auto name = candidate.find("name");
            if (name != candidate.end() && name->is_string() &&
                name->get<std::string>() == "nzsl.db") {
                // The first asset with this exact name wins; later duplicates are ignored.
                asset = &candidate;
                break;
            }
        }
    }
    std::string url;
    if (asset) {
        auto field = asset->find("browser_download_url");
        if (field != asset->end() && field->is_string())
            url = field->get<std::string>();
    }
    // Also covers a missing asset: url is then still empty and fails the test. The code below
    // relies on this when it uses asset without checking for null.
    if (!isWebURL(url))
        throw RefreshError::unreadableRelease("release " + tag + " has no nzsl.db");

    // Stays at the current time when the field is missing, is not text or does not parse; a bad
    // date does not spoil the release.
    std::chrono::sys_seconds publishedAt = now;
    if (auto field = listing.find("published_at"); field != listing.end() && field->is_string()) {
        if (auto parsed = platform::parseIso8601(field->get<std::string>()))
            publishedAt = *parsed;
    }
    std::int64_t byteCount = 0;
    if (auto size = asset->find("size"); size != asset->end() && size->is_number_integer()) {
        if (size->is_number_unsigned()) {
            const auto value = size->get<std::uint64_t>();
            // A value too large for the signed type would turn negative in the cast, so it is
            // treated as an unknown size.
            byteCount = value > static_cast<std::uint64_t>(INT64_MAX)
                            ? 0
                            : static_cast<std::int64_t>(value);
        } else {
            // May be negative. The users of byteCount test for more than zero, so that too reads
            // as unknown.
            byteCount = size->get<std::int64_t>();
        }
    }
    return DictionaryRelease{tag, *version, publishedAt, url, byteCount};
}

DictionaryRelease DataRefresh::latestRelease() const {
    HttpRequest request;
    request.url = releaseURL_;
    request.headers = {{"User-Agent", platform::defaultUserAgent()}};
    request.timeout = listingTimeout;
    request.maxBytes = listingMaxBytes;
    request.followRedirects = true;            // a public document; http(s) only
    request.httpsOnly = isHttps(releaseURL_);  // a listing read over HTTPS stays on it
    const auto response = session_->send(request);
    // Any status of zero or below is reported as the single value -1.
    if (response.status <= 0)
        throw RefreshError::network(-1);
    if (response.status != 200)
        throw RefreshError::network(response.status);
    return readListing(response.body, now_());
}

std::optional<DictionaryRelease> DataRefresh::update(std::int64_t availableOver) const {
    auto release = latestRelease();
    if (availableOver < release.version)
        return release;
    return std::nullopt;
}

std::optional<DictionaryRelease> DataRefresh::updateIfAvailable(
    const DatabaseLocation& location, std::int64_t currentVersion,
    const std::function<void(const Phase&)>& progress) const {
    auto report = [&](const Phase& phase) {
        // Calling an empty std::function would throw, so callers may leave progress out.
        if (progress)
            progress(phase);
    };
    report(Phase::checking());
    const DictionaryRelease release = latestRelease();
    // Returns before anything on disk is touched. An equal version counts as up to date.
    if (!(currentVersion < release.version))
        return std::nullopt;

    report(Phase::downloading(release));
    // A listing read over HTTPS vouches only for an asset that is served over HTTPS too.
    const bool httpsOnly = isHttps(releaseURL_);
    // Checked before the folder is created or any byte is fetched.
    if (httpsOnly && !isHttps(release.databaseURL))
        throw RefreshError::insecureDownload(release.databaseURL);
    files::createPrivateDirectories(location.directory());
    removeLeftovers(location.directory());
    const fs::path incoming = incomingFile(location, release.version);
    files::removeQuietly(incoming);
    // The callback writes under a temporary name, and the incoming name appears only once it
    // returns. A throw inside it abandons the download.
    files::replaceAtomically(incoming, [&](const fs::path& partial) {
        HttpRequest request;
        request.url = release.databaseURL;
        request.headers = {{"User-Agent", platform::defaultUserAgent()}};
        request.timeout = std::chrono::milliseconds::zero();  // bounded by the stall limit
        request.stallLimit = stallLimit_;
        request.followRedirects = true;  // release assets are served from a redirect
        request.httpsOnly = httpsOnly;
        // A listed size is also the cap, so a body that runs over it is cut short. One that falls
        // under it is caught by the size comparison in validate.
        request.maxBytes =
            release.byteCount > 0 ? static_cast<std::size_t>(release.byteCount) : downloadMaxBytes;
        platform::HttpResponse response;
        try {
            response = session_->download(request, partial);
        } catch (const platform::HttpError& error) {
            // Gives a redirect that was refused the same error as an asset listed without HTTPS;
            // other transport errors pass through unchanged.
            if (error.kind() == platform::HttpError::Kind::refusedRedirect)
                throw RefreshError::insecureDownload(release.databaseURL);
            throw;
        }
        if (response.status != 0 && response.status != 200)
            throw RefreshError::network(response.status);
        // Looks at the address that finally answered, since the first one may have redirected. An
        // empty address gives nothing to compare.
        if (httpsOnly && !response.finalUrl.empty() && !isHttps(response.finalUrl))
            throw RefreshError::insecureDownload(response.finalUrl);
        // A journal beside the incoming name would be rolled into the new file when it opens.
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            files::removeQuietly(fs::path(incoming.string() + suffix));
    });

    try {
        report(Phase::validating());
        // The listed version only decided whether to download; this compares the file's own
        // version with the installed one before anything is written to it.
        validate(incoming, currentVersion, release.byteCount);
        report(Phase::installing());
        install(incoming, location);
    } catch (...) {
        // Whatever step failed, the download goes together with the journals that the write
        // connection may have left, and the original error is passed on.
        files::removeQuietly(incoming);
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            files::removeQuietly(fs::path(incoming.string() + suffix));
        throw;
    }
    files::removeQuietly(incoming);
    return release;
}

}  // namespace korvala::data
