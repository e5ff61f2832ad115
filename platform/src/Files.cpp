#include "korvala/platform/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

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

}  // namespace

fs::path temporarySibling(const fs::path& target) {
    static std::atomic<unsigned long> counter{0};
    static const unsigned long seed = std::random_device{}();
    std::ostringstream name;
    name << '.' << target.filename().string() << ".tmp-" << ::getpid() << '-' << std::hex << seed
         << '-' << counter.fetch_add(1);
    return target.parent_path() / name.str();
}

void writeAtomically(const fs::path& target, std::string_view contents) {
    if (!target.parent_path().empty())
        fs::create_directories(target.parent_path());
    const fs::path temp = temporarySibling(target);
    try {
        Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        if (out.fd < 0)
            throwErrno("cannot create", temp);
        writeAll(out.fd, contents.data(), contents.size(), temp);
        if (::fsync(out.fd) != 0)
            throwErrno("cannot flush", temp);
        if (::close(out.fd) != 0) {
            out.fd = -1;
            throwErrno("cannot close", temp);
        }
        out.fd = -1;
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throwErrno("cannot rename", target);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
    syncFolder(target.parent_path());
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

void syncFile(const fs::path& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        throwErrno("cannot open", path);
    if (::fsync(f.fd) != 0)
        throwErrno("cannot flush", path);
    syncFolder(path.parent_path());
}

void copyAtomically(const fs::path& from, const fs::path& to) {
    if (!to.parent_path().empty())
        fs::create_directories(to.parent_path());
    const fs::path temp = temporarySibling(to);
    try {
        Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
        if (in.fd < 0)
            throwErrno("cannot open", from);
        Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        if (out.fd < 0)
            throwErrno("cannot create", temp);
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
        if (::fsync(out.fd) != 0)
            throwErrno("cannot flush", temp);
        if (::rename(temp.c_str(), to.c_str()) != 0)
            throwErrno("cannot rename", to);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
    syncFolder(to.parent_path());
}

void moveReplacing(const fs::path& from, const fs::path& to) {
    if (!to.parent_path().empty())
        fs::create_directories(to.parent_path());
    if (::rename(from.c_str(), to.c_str()) == 0) {
        syncFolder(to.parent_path());
        return;
    }
    if (errno != EXDEV)
        throwErrno("cannot move", from);
    copyAtomically(from, to);
    removeQuietly(from);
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
