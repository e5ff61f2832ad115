#include "korvala/platform/Files.hpp"

#include "korvala/platform/Hash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace korvala::platform::files {
namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

void syncFolder(const fs::path& folder) {
    Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);  // best effort: some file systems refuse it on folders
}

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write", path);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A short tag for this computer, so that a folder shared with another computer (a synced
// folder) never has that computer's temporaries taken for leftovers of a dead local process.
// The machine id tells apart computers that share a host name.
const std::string& hostTag() {
    static const std::string tag = [] {
        std::string identity;
        if (std::ifstream id("/etc/machine-id"); id)
            std::getline(id, identity);
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0)
            identity += name;
        const std::uint32_t hash = hash::fnv1a32(identity);
        char text[9];
        std::snprintf(text, sizeof text, "%08x", hash);
        return std::string(text);
    }();
    return tag;
}

constexpr std::string_view kTemporaryMark = ".tmp-";
// Keeps a temporary name within the file system's 255-byte limit for long target names.
constexpr std::size_t kLongestKeptName = 180;

bool allOf(std::string_view text, bool (*accepts)(char)) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!accepts(c))
            return false;
    }
    return true;
}

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

bool isHex(char c) {
    return isDecimal(c) || (c >= 'a' && c <= 'f');
}

void syncTemporary(const fs::path& temp) {
    Fd f{::open(temp.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        throwErrno("cannot open", temp);
    if (::fsync(f.fd) != 0)
        throwErrno("cannot flush", temp);
}

bool standsThere(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Renames without ever replacing what is at `to`; false when a file is there already.
bool renameIfFree(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno("cannot move aside", from);
    // A file system without no-replace renames: look first (nothing else writes these names).
    if (standsThere(to))
        return false;
    if (::rename(from.c_str(), to.c_str()) != 0)
        throwErrno("cannot move aside", from);
    return true;
}

// A new file under a name nobody has used, the user's alone whatever the umask.
int createNewPrivateFile(const fs::path& temp) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno("cannot create", temp);
    if (::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        throwErrno("cannot restrict", temp);
    }
    return fd;
}

void removeWithSideFiles(const fs::path& temp) noexcept {
    removeQuietly(temp);
    for (const char* side : {"-journal", "-wal", "-shm"})
        removeQuietly(fs::path(temp.string() + side));
}

}  // namespace

fs::path temporarySibling(const fs::path& target) {
    static std::atomic<unsigned long> counter{0};
    static const unsigned long seed = std::random_device{}();
    std::string name = target.filename().string();
    if (name.size() > kLongestKeptName)
        name.resize(kLongestKeptName);
    std::ostringstream text;
    text << '.' << name << kTemporaryMark << hostTag() << '-' << ::getpid() << '-' << std::hex
         << seed << std::dec << '-' << counter.fetch_add(1);
    return target.parent_path() / text.str();
}

bool isStaleTemporaryName(std::string_view name) {
    if (name.empty() || name.front() != '.')
        return false;
    for (std::string_view side : {"-journal", "-wal", "-shm"}) {
        if (name.size() > side.size() && name.substr(name.size() - side.size()) == side) {
            name.remove_suffix(side.size());
            break;
        }
    }
    const auto mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0)
        return false;
    std::vector<std::string_view> fields;
    std::string_view rest = name.substr(mark + kTemporaryMark.size());
    for (;;) {
        const auto dash = rest.find('-');
        fields.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos)
            break;
        rest.remove_prefix(dash + 1);
    }
    // "<host>-<pid>-<random>-<n>"; names made before the host tag have no first field.
    if (fields.size() == 4) {
        if (fields[0] != hostTag())
            return false;
        fields.erase(fields.begin());
    }
    if (fields.size() != 3 || !allOf(fields[0], isDecimal) || !allOf(fields[1], isHex) ||
        !allOf(fields[2], isDecimal) || fields[0].size() > 9) {
        return false;
    }
    const long pid = std::stol(std::string(fields[0]));
    return pid > 0 && !processIsRunning(pid);
}

void removeStaleTemporaries(const fs::path& folder) noexcept {
    try {
        std::error_code ec;
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (isStaleTemporaryName(it->path().filename().string()))
                stale.push_back(it->path());
        }
        for (const auto& path : stale)
            removeQuietly(path);
    } catch (...) {
        // clean-up never fails its caller
    }
}

void replaceAtomically(const fs::path& target,
                       const std::function<void(const fs::path& temporary)>& produce) {
    removeStaleTemporaries(target.parent_path());
    const fs::path temp = temporarySibling(target);
    try {
        produce(temp);
        syncTemporary(temp);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throwErrno("cannot rename", target);
    } catch (...) {
        removeWithSideFiles(temp);
        throw;
    }
    removeWithSideFiles(temp);  // SQLite side files a producer may have left
    syncFolder(target.parent_path());
}

namespace {
void makePrivateDirectories(const fs::path& folder, bool isTarget);
}  // namespace

// The folder a file is written into may be one the learner chose (a copy saved for sharing):
// missing folders are made private, one that is there is left as it is.
FileStamp writeAtomically(const fs::path& target, std::string_view contents,
                          MissingFolder missing) {
    if (missing == MissingFolder::create && !target.parent_path().empty())
        makePrivateDirectories(target.parent_path(), false);
    FileStamp stamp;
    replaceAtomically(target, [&](const fs::path& temp) {
        Fd out{createNewPrivateFile(temp)};
        writeAll(out.fd, contents.data(), contents.size(), temp);
        // Nothing writes the file after this (flushing and renaming leave its time alone).
        struct stat status {};
        if (::fstat(out.fd, &status) != 0)
            throwErrno("cannot look at", temp);
        stamp = {static_cast<std::int64_t>(status.st_size),
                 static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                     status.st_mtim.tv_nsec};
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0)
            throwErrno("cannot close", temp);
    });
    return stamp;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throwErrno("cannot open", path);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throwErrno("cannot read", path);
    return buffer.str();
}

void createPrivateFile(const fs::path& file) noexcept {
    const int fd =
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;  // the open that follows says why
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid() &&
        (status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
}

void syncFile(const fs::path& path) {
    syncTemporary(path);
    syncFolder(path.parent_path());
}

void (*readGuardedStep)() = nullptr;

GuardedRead readGuarded(const fs::path& path, std::size_t maxBytes, Links links) {
    GuardedRead result;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    Fd in{::open(path.c_str(), flags)};
    if (in.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            result.state = GuardedRead::State::missing;
        else if (errno == ELOOP)
            result.state = GuardedRead::State::notAFile;
        else
            result.state = GuardedRead::State::unreadable;
        return result;
    }
    struct stat status {};
    if (::fstat(in.fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        result.state = GuardedRead::State::unreadable;
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.state = GuardedRead::State::notAFile;
        return result;
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        result.state = GuardedRead::State::tooLarge;
        return result;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.state = GuardedRead::State::unreadable;
            return result;
        }
        if (n == 0)
            break;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.state = GuardedRead::State::tooLarge;  // it grew while being read
            return result;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (readGuardedStep)
            readGuardedStep();
    }
    // A file rewritten in place while it was read may have given part old bytes, part new, and
    // its new stamp would be lost with them: the next pass, finding that stamp, would take the
    // file for one already read. It is read again then. A sync engine puts the source's
    // modification time back on what it writes, so the change time, which no one can set, is
    // compared too; but a file replaced by rename (or removed) meanwhile changes its change time
    // by losing its name (and may go on changing it while it has none), its bytes stay whole, and
    // the descriptor still reads that earlier version in full: that is told by its link count
    // and counts as read.
    struct stat after {};
    if (::fstat(in.fd, &after) != 0 || after.st_size != status.st_size ||
        after.st_mtim.tv_sec != status.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != status.st_mtim.tv_nsec ||
        (after.st_nlink != 0 && after.st_nlink >= status.st_nlink &&
         (after.st_ctim.tv_sec != status.st_ctim.tv_sec ||
          after.st_ctim.tv_nsec != status.st_ctim.tv_nsec))) {
        result.state = GuardedRead::State::unreadable;
        return result;
    }
    result.state = GuardedRead::State::read;
    result.contents = std::move(text);
    result.size = static_cast<std::int64_t>(status.st_size);
    result.modifiedNs =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return result;
}

namespace {

constexpr std::string_view kPartialMark = ".partial";

std::string damagedBase(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return path.string() + ".damaged-" + stamp;
}

// A folder of copies that a process killed while moving aside left under its partial name goes
// to the name it was meant to have: it may hold the only copy of a side file.
void completePartialAsides(const fs::path& path) {
    const std::string prefix = path.filename().string() + ".damaged-";
    std::error_code ec;
    std::vector<fs::path> partial;
    for (fs::directory_iterator
             it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > kPartialMark.size() &&
            name.compare(name.size() - kPartialMark.size(), kPartialMark.size(), kPartialMark) == 0)
            partial.push_back(it->path());
    }
    for (const auto& folder : partial) {
        const std::string meant =
            folder.string().substr(0, folder.string().size() - kPartialMark.size());
        for (int attempt = 1; attempt < 1000; ++attempt) {
            const std::string name = attempt == 1 ? meant : meant + "-" + std::to_string(attempt);
            try {
                if (renameIfFree(folder, name))
                    break;
            } catch (const fs::filesystem_error&) {
                break;  // left for the next time
            }
        }
    }
}

}  // namespace

void (*moveAsideStep)() = nullptr;

fs::path moveAside(const fs::path& path, std::initializer_list<std::string_view> sideSuffixes) {
    const auto step = [] {
        if (moveAsideStep)
            moveAsideStep();
    };
    const std::string base = damagedBase(path);
    if (sideSuffixes.size() == 0) {
        for (int attempt = 1; attempt < 1000; ++attempt) {
            const fs::path aside =
                attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
            if (!renameIfFree(path, aside))
                continue;
            syncFolder(path.parent_path());
            return aside;
        }
        errno = EEXIST;
        throwErrno("no free name to move aside", path);
    }
    completePartialAsides(path);
    std::vector<fs::path> members;
    for (std::string_view side : sideSuffixes) {
        if (fs::path from = path.string() + std::string(side); standsThere(from))
            members.push_back(std::move(from));
    }
    // The main file comes last: until it goes, a start that finds it moves it aside again.
    if (standsThere(path))
        members.push_back(path);
    if (members.empty()) {
        errno = ENOENT;
        throwErrno("nothing to move aside", path);
    }
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const fs::path aside =
            attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        const fs::path partial = aside.string() + std::string(kPartialMark);
        step();
        if (standsThere(aside) || ::mkdir(partial.c_str(), 0700) != 0) {
            if (errno == EEXIST || standsThere(aside))
                continue;
            throwErrno("cannot move aside", path);
        }
        // The copies are made under the partial name as links, the originals staying where
        // they are, and the folder then takes its name in one step: a kill leaves either the
        // originals alone or a whole copy. Where links cannot be made (a folder, some file
        // systems) each file is moved instead, and a partial folder left by a kill is completed
        // the next time.
        bool linked = true;
        for (const auto& from : members) {
            const fs::path to = partial / from.filename();
            step();
            if (linked && ::link(from.c_str(), to.c_str()) == 0)
                continue;
            linked = false;  // links made so far stay; what follows moves
            if (!renameIfFree(from, to))
                throwErrno("cannot move aside", from);
        }
        syncFolder(partial);
        step();
        if (!renameIfFree(partial, aside))
            continue;  // taken meanwhile: completed under another name next time
        for (const auto& from : members) {
            // Only what was linked is still in place; a moved file is gone already.
            if (standsThere(from) && standsThere(aside / from.filename())) {
                step();
                ::unlink(from.c_str());
            }
        }
        syncFolder(path.parent_path());
        return aside;
    }
    errno = EEXIST;
    throwErrno("no free name to move aside", path);
}

namespace {

void checkExistingFolder(const fs::path& folder) {
    OwnFolder opened = openOwnFolder(folder, Owners::userOrSystem);
    if (opened.fd < 0)
        throw fs::filesystem_error(opened.problem, folder, opened.error);
    ::close(opened.fd);
}

void makePrivateDirectories(const fs::path& folder, bool isTarget) {
    if (folder.empty())
        return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        if (isTarget)
            checkExistingFolder(folder);
        return;
    }
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder)
        makePrivateDirectories(parent, false);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST && fs::is_directory(folder, ec)) {
            if (isTarget)
                checkExistingFolder(folder);
            return;
        }
        throwErrno("cannot create directory", folder);
    }
    // mkdir applied the umask, which may only take bits away; 0700 is what is meant anyway.
    ::chmod(folder.c_str(), 0700);
}

}  // namespace

OwnFolder openOwnFolder(const fs::path& folder, Owners owners) noexcept {
    OwnFolder result;
    const auto refuse = [&](int error, std::string_view why) {
        result.error = std::error_code(error, std::generic_category());
        try {
            result.problem = folder.string();
            result.problem += why;
        } catch (...) {
        }
        return std::move(result);
    };
    const auto refuseWithCause = [&](std::string_view why) {
        const int error = errno;
        return refuse(error, std::string(why) + std::strerror(error));
    };
    const uid_t user = ::getuid();
    struct stat link {};
    const bool isLink = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (isLink && link.st_uid != user && link.st_uid != 0)
        return refuse(EPERM, " is a link that belongs to another user");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return refuseWithCause(" cannot be opened: ");
    Fd closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refuseWithCause(" cannot be checked: ");
    if (status.st_uid != user) {
        if (status.st_uid == 0 && owners == Owners::userOrSystem) {
            closer.fd = -1;
            result.fd = fd;
            return result;
        }
        return refuse(EPERM, isLink ? " leads to a folder that belongs to another user"
                                    : " belongs to another user");
    }
    if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        return refuseWithCause(" cannot be made private: ");
    closer.fd = -1;
    result.fd = fd;
    return result;
}

void createPrivateDirectories(const fs::path& folder) {
    makePrivateDirectories(folder, true);
}

bool createPrivateDirectories(const fs::path& folder, std::error_code& error) noexcept {
    try {
        createPrivateDirectories(folder);
        error.clear();
        return true;
    } catch (const fs::filesystem_error& e) {
        error = e.code();
    } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
    }
    return false;
}

void copyAtomically(const fs::path& from, const fs::path& to) {
    if (!to.parent_path().empty())
        makePrivateDirectories(to.parent_path(), false);
    replaceAtomically(to, [&](const fs::path& temp) {
        Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
        if (in.fd < 0)
            throwErrno("cannot open", from);
        Fd out{createNewPrivateFile(temp)};
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = ::read(in.fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("cannot read", from);
            }
            if (n == 0)
                break;
            writeAll(out.fd, buffer, static_cast<std::size_t>(n), temp);
        }
    });
}

void moveReplacing(const fs::path& from, const fs::path& to) {
    if (!to.parent_path().empty())
        makePrivateDirectories(to.parent_path(), false);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        syncFolder(to.parent_path());
        return;
    }
    if (errno != EXDEV)
        throwErrno("cannot move", from);
    copyAtomically(from, to);
    removeQuietly(from);
}

bool processIsRunning(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void removeQuietly(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove_all(path, ec);
}

fs::path makeTemporaryDirectory(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throwErrno("cannot create", pattern);
    return pattern;
}

}  // namespace korvala::platform::files
