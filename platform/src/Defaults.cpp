#include "korvala/platform/Defaults.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "korvala/platform/FileLock.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Json.hpp"
#include "korvala/platform/WriteStop.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvala::platform {

// ---- typed reads ----------------------------------------------------------------------------

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const {
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> Defaults::number(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<bool> Defaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

// ---- in memory --------------------------------------------------------------------------------

std::optional<json> MemoryDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

void MemoryDefaults::set(const std::string& key, const json& value) {
    // Rejects what the file form could not store (invalid UTF-8) the same way FileDefaults does.
    (void)value.dump();
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void MemoryDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

// ---- in a file ----------------------------------------------------------------------------------

namespace {

// What a defaults file holds, and in what state it was found.
struct Document {
    enum class State {
        read,        // a JSON object, or no file at all
        damaged,     // a regular file that is not a JSON object
        tooLarge,    // a regular file too large to be one
        notAFile,    // a FIFO, a device, a socket: nothing that could hold defaults
        unreadable,  // exists but cannot be read (no permission, a folder in its place)
    };
    json object = json::object();
    State state = State::read;
};

// Reads the whole document without ever blocking: a FIFO or a link to a device in place of the
// file is opened without waiting and never read, and no more than the size limit is read. A
// link to a regular file is followed: people keep their settings files in a folder of their own.
Document readDocument(const fs::path& file) {
    Document document;
    auto found = files::readGuarded(file, FileDefaults::maxFileBytes, files::Links::follow);
    using State = files::GuardedRead::State;
    switch (found.state) {
        case State::missing:
            return document;
        case State::unreadable:
            document.state = Document::State::unreadable;
            return document;
        case State::notAFile:
            document.state = Document::State::notAFile;
            return document;
        case State::tooLarge:
            document.state = Document::State::tooLarge;
            return document;
        case State::read:
            break;
    }
    if (found.contents.empty())
        return document;  // nothing to lose: reads as empty
    json parsed = parseJson(found.contents);
    if (!parsed.is_object()) {
        document.state = Document::State::damaged;
        return document;
    }
    document.object = std::move(parsed);
    return document;
}

// The document a writer changes. A file that exists but cannot be read is an error rather than
// something to overwrite, so nothing is lost; a damaged one is kept beside the file first.
json objectForWriting(const fs::path& file) {
    Document document = readDocument(file);
    switch (document.state) {
        case Document::State::read:
        case Document::State::notAFile:  // holds nothing; the write puts a file in its place
            break;
        case Document::State::unreadable:
            throw fs::filesystem_error("cannot read defaults", file,
                                       std::make_error_code(std::errc::io_error));
        case Document::State::damaged:
            // Copied, not moved: the file stays in place until the new one replaces it.
            files::copyAtomically(file, fs::path(file.string() + ".damaged"));
            break;
        case Document::State::tooLarge:
            // Moved whole rather than copied: it may be a sparse file of gigabytes. Readers
            // meanwhile find no file, which reads as the damaged one did: empty.
            files::moveReplacing(file, fs::path(file.string() + ".damaged"));
            break;
    }
    return std::move(document.object);
}

fs::path lockFileFor(const fs::path& file) {
    std::string name = ".";
    name += file.filename().string();
    name += ".lock";
    return file.parent_path() / name;
}

// Holds the lock of the sibling lock file for one read-modify-write. The lock file is never
// removed, so every process locks the same file. Where the file system keeps no lock at all,
// the write goes ahead unguarded: a setting lost to a rare race beats no setting kept.
class WriteLock {
  public:
    explicit WriteLock(const fs::path& file) {
        fs::path folder = file.parent_path();
        if (folder.empty())
            folder = ".";
        files::createPrivateDirectories(folder);
        files::OwnFolder opened = files::openOwnFolder(folder, files::Owners::userOrSystem);
        if (opened.fd < 0)
            throw fs::filesystem_error(opened.problem, folder, opened.error);
        const fs::path lockPath = lockFileFor(file);
        lock_ = FileLock(opened.fd, lockPath.filename().string(), lockPath.string(),
                         FileLock::Wait::untilFree);
        ::close(opened.fd);
        if (lock_.state() == FileLock::State::unavailable) {
            throw fs::filesystem_error(lock_.problem(), lockPath,
                                       std::make_error_code(std::errc::no_lock_available));
        }
    }

  private:
    FileLock lock_;
};

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return fs::path{};
}

}  // namespace

FileDefaults::FileDefaults(fs::path file) : file_(std::move(file)) {}

fs::path FileDefaults::standardFile() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config && *config && fs::path(config).is_absolute()) {
        return fs::path(config) / "korvala" / "defaults.json";
    }
    return homeFolder() / ".config" / "korvala" / "defaults.json";
}

fs::path FileDefaults::sharedFile(const fs::path& groupContainer) {
    return groupContainer / "defaults.json";
}

std::optional<json> FileDefaults::value(const std::string& key) const {
    // Writers replace the file by rename, so a lock-free read sees one whole document. A damaged
    // or unreadable file reads as empty: it never stops the other keys' readers.
    json object = readDocument(file_).object;
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return *it;
}

void FileDefaults::set(const std::string& key, const json& value) {
    // Once another instance holds the learner's data this one writes no setting: it is dropped
    // without a throw, since settings are written on the way out too.
    if (writes::stopped())
        return;
    WriteLock lock(file_);
    json object = objectForWriting(file_);
    object[key] = value;
    // dump() throws on text that is not UTF-8 before anything is written.
    files::writeAtomically(file_, object.dump());
}

void FileDefaults::remove(const std::string& key) {
    if (writes::stopped())
        return;
    WriteLock lock(file_);
    json object = objectForWriting(file_);
    if (object.erase(key) == 0)
        return;
    files::writeAtomically(file_, object.dump());
}

}  // namespace korvala::platform
