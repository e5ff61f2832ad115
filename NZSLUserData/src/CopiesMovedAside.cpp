/*
 * Reads and rewrites a text file that names one path per line. Reading takes the bytes through a
 * guarded open, splits them into lines, and keeps a path only when its folder, its name and its
 * presence on disk all fit. Trouble with the file is handed back in the result, while a failed
 * write is only logged.
 */
#include "CopiesMovedAside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "korvala/platform/Files.hpp"
#include "korvala/platform/Log.hpp"

namespace korvala::userdata::detail {

namespace fs = std::filesystem;

namespace {

// No name of a copy is longer: a longer line is no name of ours.
constexpr std::size_t kMaxLineBytes = 4096;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether `text` starts with `count` ASCII digits; they are then taken off it.
bool takeDigits(std::string_view& text, std::size_t count) {
    if (text.size() < count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    // Taken off only once all the digits have passed, so a refusal leaves `text` as it was.
    text.remove_prefix(count);
    return true;
}

bool takeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// Reads the list's text: the learner's own regular file, opened without following a link and
// judged on what was opened, never more than the bound.
std::optional<std::string> readOwnText(const fs::path& list, CopiesList& result) {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a pipe left under this name
    // from stalling the open until a writer comes.
    Descriptor in{::open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (in.fd < 0) {
        // A list that is not there is no trouble: `present` stays false and no reason is given.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        result.present = true;
        result.unreadable = errno == ELOOP ? "a link, not a file" : std::strerror(errno);
        return std::nullopt;
    }
    result.present = true;
    struct stat status {};
    if (::fstat(in.fd, &status) != 0) {
        result.unreadable = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        result.unreadable = "not a file";
        return std::nullopt;
    }
    if (status.st_uid != ::geteuid()) {
        result.unreadable = "it belongs to another user";
        return std::nullopt;
    }
    // One byte more than the bound is asked for, so that a file of exactly 65536 bytes is accepted
    // and one of 65537 is noticed without reading the rest.
    std::string text(kMaxCopiesListBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(in.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.unreadable = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxCopiesListBytes) {
        result.unreadable = "larger than 64 KiB";
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

}  // namespace

// Takes the name apart from the front: "userdata.sqlite-wal.damaged-20260305T090000Z-2" loses the
// store's name, "-wal", the mark and the moment, which leaves "-2". Digits are counted, not
// checked to form a real date.
bool isCopyName(std::string_view name, std::string_view storeName) {
    if (name.substr(0, storeName.size()) != storeName)
        return false;
    std::string_view rest = name.substr(storeName.size());
    for (std::string_view side : {"-wal", "-shm"}) {
        if (rest.substr(0, side.size()) == side) {
            rest.remove_prefix(side.size());
            break;
        }
    }
    constexpr std::string_view mark = ".damaged-";
    if (rest.substr(0, mark.size()) != mark)
        return false;
    rest.remove_prefix(mark.size());
    // The moment in UTC, "20260305T090000Z", and a number when that name was taken.
    if (!takeDigits(rest, 8) || !takeChar(rest, 'T') || !takeDigits(rest, 6) ||
        !takeChar(rest, 'Z'))
        return false;
    if (rest.empty())
        return true;
    // The number has one to three digits: "-2" and "-999" pass, "-" and "-1000" do not.
    if (!takeChar(rest, '-') || rest.empty() || rest.size() > 3)
        return false;
    return takeDigits(rest, rest.size());
}

CopiesList readCopiesList(const fs::path& list, const fs::path& store) {
    CopiesList result;
    const auto text = readOwnText(list, result);
    if (!text)
        return result;
    // Both folders are compared in normal form, by text alone: "/a/b/../c/x" is judged as
    // "/a/c/x", and no link is resolved.
    const fs::path folder = store.parent_path().lexically_normal();
    const std::string storeName = store.filename().string();
    std::set<std::string> seen;
    std::size_t start = 0;
    // The limit counts copies kept, so a refused line uses up no place.
    while (start < text->size() && result.copies.size() < kMaxCopiesTold) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        const std::string_view line(text->data() + start, end - start);
        start = end + 1;
        if (line.empty() || line.size() > kMaxLineBytes)
            continue;
        const fs::path named = fs::path(line).lexically_normal();
        if (named.parent_path() != folder || !isCopyName(named.filename().string(), storeName))
            continue;
        if (!seen.insert(named.string()).second)
            continue;
        std::error_code ec;
        // Looks at the entry itself, so a copy that is a broken link still counts as there; an
        // entry that cannot be examined does not.
        if (fs::exists(fs::symlink_status(named, ec)))
            result.copies.push_back(named);
    }
    return result;
}

void writeCopiesList(const fs::path& list, const std::vector<fs::path>& copies) {
    std::string text;
    for (const auto& copy : copies)
        text += copy.string() + '\n';
    try {
        platform::files::writeAtomically(list, text, platform::files::MissingFolder::fail);
    } catch (const std::exception& error) {
        platform::log::warning(
            "korvala.userdata",
            std::string("where saved data was moved could not be noted: ") + error.what());
    }
}

}  // namespace korvala::userdata::detail
