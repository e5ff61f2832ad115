/*
 * Manages clip files in two places: a scratch directory that lives as long as its RecordingScratch
 * object, and a lasting folder of kept recordings. A kept recording has no index besides its file
 * name: keep writes the sign id, display order and time into it, and read parses them back, so the
 * two must agree on the format. keep moves a clip in without replacing an existing file, and goes
 * through a copy when the clip lies on another file system.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "korvala/media/RecordingScratch.hpp"
#include "korvala/media/SavedRecordings.hpp"
#include "korvala/media/SignRecordingError.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/GroupContainer.hpp"
#include "korvala/platform/Uuid.hpp"

namespace fs = std::filesystem;

namespace korvala::media {

namespace {

// Adds up the regular files and passes over anything it cannot measure, so a file deleted between
// listing and measuring counts as nothing instead of failing the sum.
std::int64_t sizeOfEntries(const fs::path& folder, const std::vector<fs::path>& entries) noexcept {
    (void)folder;
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        std::error_code ec;
        if (!fs::is_regular_file(entry, ec))
            continue;
        auto size = fs::file_size(entry, ec);
        if (!ec)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

// A folder that is missing or cannot be opened gives no names, and an error part-way gives those
// read so far; callers cannot tell either from a short folder.
std::vector<std::string> listNames(const fs::path& folder) noexcept {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

// Takes digits with an optional leading plus: "+12" gives 12, while "+", "-12" and "12a" give
// nullopt. The digits are checked first because from_chars itself would accept a minus sign.
std::optional<std::int64_t> readDecimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a number too large for 64 bits, such as 9223372036854775808, through ec.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Plain decimal: optional sign, digits with an optional fraction, an optional exponent.
std::optional<double> readDecimalNumber(std::string_view text) {
    // The shape is checked by hand because strtod alone would also take leading spaces,
    // hexadecimal, "inf" and "nan". Digits are counted on both sides of the point, so ".5" and
    // "5." pass but "." does not.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // An exponent too large, as in "1e999", turns into infinity and is refused here.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads errno, so call it straight after the failing system call, or set errno first as keep does.
[[noreturn]] void throwErrno(const char* what, const fs::path& a, const fs::path& b = {}) {
    std::error_code ec(errno, std::generic_category());
    if (b.empty())
        throw fs::filesystem_error(what, a, ec);
    throw fs::filesystem_error(what, a, b, ec);
}

// The two failures keep can recover from have their own values: a taken name leads to another
// name, another file system to a copy. Other errors are thrown.
enum class Rename { moved, nameTaken, otherFileSystem };

/// Renames without replacing an existing file.
Rename renameIfFree(const fs::path& from, const fs::path& to) {
    // The kernel tests for the name and moves the file in one step; a separate existence check
    // would leave a gap in which another process could take the name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Rename::moved;
    }
    if (errno == EEXIST)
        return Rename::nameTaken;
    if (errno == EXDEV)
        return Rename::otherFileSystem;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without no-replace renames: a hard link fails on an existing name too.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return Rename::moved;
        }
        if (errno == EEXIST)
            return Rename::nameTaken;
        if (errno == EXDEV)
            return Rename::otherFileSystem;
    }
    throwErrno("cannot move", from, to);
}

}  // namespace

// ---- RecordingScratch -------------------------------------------------------------------------

fs::path RecordingScratch::root(const fs::path& parent) {
    return parent / "PracticeRecordings";
}

// Removes the scratch directories of all RecordingScratch objects under this parent, including
// those still in use, so call it when none is live.
void RecordingScratch::purgeEverything(const fs::path& parent) noexcept {
    platform::files::removeQuietly(root(parent));
}

// The random folder name keeps several scratch objects under one parent apart.
RecordingScratch::RecordingScratch(const fs::path& parent)
    : directory_(root(parent) / platform::Uuid::random().string()) {
    platform::files::createPrivateDirectories(directory_);
}

// Clips still in the directory go with it, so one worth keeping must be moved out through
// SavedRecordings::keep before this object ends.
RecordingScratch::~RecordingScratch() {
    platform::files::removeQuietly(directory_);
}

// Builds a path and creates no file. The random part lets several takes of one sentence stand side
// by side.
fs::path RecordingScratch::nextClip(std::int64_t sentence) const {
    return directory_ /
           (std::to_string(sentence) + "-" + platform::Uuid::random().string() + ".mov");
}

void RecordingScratch::remove(const fs::path& clip) const noexcept {
    std::error_code ec;
    fs::remove(clip, ec);
}

std::int64_t RecordingScratch::bytesHeld() const noexcept {
    std::vector<fs::path> entries;
    for (const auto& name : listNames(directory_))
        entries.push_back(directory_ / name);
    return sizeOfEntries(directory_, entries);
}

// ---- SavedRecordings --------------------------------------------------------------------------

SavedRecordings SavedRecordings::shared(std::string_view identifier) {
    auto container = platform::groupContainer(identifier);
    if (!container) {
        throw SignRecordingError::failed(
            "the app group " + std::string(identifier) +
            " is unavailable \u2014 check Config/Korvala.entitlements");
    }
    return SavedRecordings(*container / "Recordings");
}

// Moves the clip into the folder under a name that read can take apart: sign 12, order 3 and
// second 1700000000 give "12-3-1700000000.mov". The returned item carries the caller's full time,
// whereas a later read recovers just what the name holds, here whole seconds.
SavedRecordings::Item SavedRecordings::keep(const fs::path& clip, std::int64_t signID,
                                            std::int64_t displayOrder,
                                            std::chrono::system_clock::time_point recorded) const {
    // A negative number would write a "-" into the name and read back as another recording.
    if (signID < 0 || displayOrder < 0) {
        throw std::invalid_argument(
            "a kept recording needs a sign id and display order of 0 or more");
    }
    auto sinceEpoch = recorded.time_since_epoch();
    // A negative second count would also put a dash into the name, where read splits.
    if (sinceEpoch < std::chrono::system_clock::duration::zero()) {
        throw std::invalid_argument("a kept recording cannot be dated before 1970");
    }
    platform::files::createPrivateDirectories(directory_);
    platform::files::removeStaleTemporaries(directory_);

    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds).count();
    const std::string stem = std::to_string(signID) + "-" + std::to_string(displayOrder) + "-" +
                             std::to_string(seconds.count());

    {
        std::error_code ec;
        if (!fs::exists(clip, ec)) {
            // throwErrno takes its reason from errno, which fs::exists does not set for its
            // caller.
            errno = ENOENT;
            throwErrno("cannot move", clip);
        }
    }
    fs::path source = clip;
    fs::path copied;  // across file systems: a flushed copy next to the target, moved instead
    fs::path target;
    try {
        bool moved = false;
        // Attempt -1 tries the bare stem, and each taken name moves on to a fraction. With micros
        // at 999999 the names end in .999999, then .000000, then .000001: the remainder wraps, so
        // a million attempts try each six-digit fraction once. Switching to a copy uses up no
        // attempt.
        for (std::int64_t attempt = -1; attempt < 1'000'000 && !moved;) {
            std::string name = stem;
            if (attempt >= 0) {
                char fraction[16];
                std::snprintf(fraction, sizeof fraction, ".%06lld",
                              static_cast<long long>((micros + attempt) % 1'000'000));
                name += fraction;
            }
            target = directory_ / (name + ".mov");
            switch (renameIfFree(source, target)) {
                case Rename::moved:
                    moved = true;
                    break;
                case Rename::nameTaken:
                    ++attempt;
                    break;
                case Rename::otherFileSystem:
                    // A copy already beside the target should not cross file systems again;
                    // without this check the loop would copy for ever. errno still holds the
                    // reason from renameIfFree.
                    if (!copied.empty())
                        throwErrno("cannot move", source, target);
                    // The copy is made in the target's own folder so that the next rename stays
                    // within one file system, and a half-written file does not appear under a
                    // recording's name.
                    copied = platform::files::temporarySibling(directory_ / (stem + ".mov"));
                    fs::copy_file(clip, copied);
                    platform::files::syncFile(copied);
                    source = copied;
                    break;
            }
        }
        if (!moved) {
            errno = EEXIST;
            throwErrno("no free name for the recording", target);
        }
    } catch (...) {
        // The caller's clip is still in place here if it was copied, so dropping the copy loses
        // nothing.
        if (!copied.empty())
            platform::files::removeQuietly(copied);
        throw;
    }
    // The learner's own face: theirs alone, whatever mode the recorder made the clip with.
    ::chmod(target.c_str(), 0600);
    platform::files::syncFile(target);
    // After a copy the original still exists. It goes last, once the target has been flushed, and
    // a failure to delete it does not undo the keeping.
    if (!copied.empty()) {
        std::error_code ec;
        fs::remove(clip, ec);
    }
    return Item{target, signID, displayOrder, recorded};
}

// Rebuilds an item from a name such as "12-3-1700000000.250000.mov": the extension is cut, the
// dashes split it into 12, 3 and 1700000000.25, and exactly three non-empty pieces must remain.
// Other names give nullopt, which lets all() pass over foreign files.
std::optional<SavedRecordings::Item> SavedRecordings::read(const fs::path& folder,
                                                           const std::string& name) {
    // One pass over the name: text that only forms ".mov" once another ".mov" is taken out
    // (as in "100.m.movov") stays.
    std::string rest = name;
    for (auto at = rest.find(".mov"); at != std::string::npos; at = rest.find(".mov", at)) {
        rest.erase(at, 4);
    }
    // The pieces point into rest, so rest must stay unchanged until they have been parsed.
    std::vector<std::string_view> pieces;
    std::string_view view(rest);
    while (!view.empty()) {
        auto dash = view.find('-');
        auto piece = view.substr(0, dash);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dash == std::string_view::npos)
            break;
        view.remove_prefix(dash + 1);
    }
    if (pieces.size() != 3)
        return std::nullopt;
    auto signID = readDecimalInteger(pieces[0]);
    auto displayOrder = readDecimalInteger(pieces[1]);
    auto seconds = readDecimalNumber(pieces[2]);
    if (!signID || !displayOrder || !seconds)
        return std::nullopt;
    auto span = std::chrono::duration<double>(*seconds);
    // Beyond what the clock can hold (about the year 2262): such a time cannot be a recording's.
    constexpr double limit =
        std::chrono::duration<double>(std::chrono::system_clock::duration::max()).count() - 1;
    // The second held back in the limit leaves room for rounding, so the conversion below cannot
    // overflow the clock's integer.
    if (std::fabs(*seconds) > limit)
        return std::nullopt;
    // Doubles near 1700000000 lie about 0.24 microseconds apart, so a fraction comes back very
    // close to what was written, not exactly equal.
    auto recorded = std::chrono::system_clock::time_point(
        std::chrono::round<std::chrono::system_clock::duration>(span));
    return Item{folder / name, *signID, *displayOrder, recorded};
}

std::vector<SavedRecordings::Item> SavedRecordings::all() const {
    std::vector<Item> items;
    for (const auto& name : listNames(directory_)) {
        if (auto item = read(directory_, name))
            items.push_back(std::move(*item));
    }
    // Newest first. Recordings with equal times keep the order in which the folder listed them,
    // which the file system decides.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.recorded > b.recorded; });
    return items;
}

void SavedRecordings::remove(const Item& item) const noexcept {
    std::error_code ec;
    fs::remove(item.url, ec);
}

// Takes the folder itself away too; keep creates it again when next needed.
void SavedRecordings::removeAll() const noexcept {
    platform::files::removeQuietly(directory_);
}

// Counts just the files whose names read accepts, unlike the scratch version, which counts the
// regular files whatever their names.
std::int64_t SavedRecordings::bytesHeld() const {
    std::vector<fs::path> urls;
    for (const auto& item : all())
        urls.push_back(item.url);
    return sizeOfEntries(directory_, urls);
}

}  // namespace korvala::media
