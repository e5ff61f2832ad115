#include "korvala/media/IllustrationStore.hpp"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "korvala/media/PngImage.hpp"
#include "korvala/platform/Text.hpp"

namespace fs = std::filesystem;

namespace korvala::media {

namespace {

/// Every folder's listing, made on its first lookup and kept for the life of the process.
/// Names are keyed by their normal form (NFC) and map to the name as the folder spells it.
class FileIndex {
  public:
    static FileIndex& shared() {
        static FileIndex* index = new FileIndex();
        return *index;
    }

    std::optional<std::string> find(const fs::path& directory, const std::string& name) {
        std::lock_guard lock(mutex_);
        auto listing = names_.find(directory);
        if (listing == names_.end())
            listing = names_.emplace(directory, list(directory)).first;
        auto hit = listing->second.find(platform::text::nfc(name));
        if (hit == listing->second.end())
            return std::nullopt;
        return hit->second;
    }

  private:
    static std::unordered_map<std::string, std::string> list(const fs::path& directory) {
        std::unordered_map<std::string, std::string> names;
        std::error_code ec;
        fs::directory_iterator it(directory, ec);
        if (ec)
            return names;
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                break;
            std::string name = it->path().filename().string();
            names.emplace(platform::text::nfc(name), name);
        }
        return names;
    }

    std::mutex mutex_;
    std::map<fs::path, std::unordered_map<std::string, std::string>> names_;
};

// A picture name is one file name inside the folder: a separator or NUL could reach another file,
// and ".." is the parent folder. Dots elsewhere ("x..y.png") are part of an ordinary name.
bool reachesOutside(std::string_view picture) {
    return picture.find('/') != std::string_view::npos ||
           picture.find('\0') != std::string_view::npos || picture == "..";
}

}  // namespace

std::optional<IllustrationStore> IllustrationStore::bundled(const fs::path& resourceFolder) {
    fs::path signs = resourceFolder / "signs";
    std::error_code ec;
    if (!fs::exists(signs, ec))
        return std::nullopt;
    return IllustrationStore(signs);
}

std::optional<IllustrationStore> IllustrationStore::bundledInHostApp(
    const fs::path& resourceFolder) {
    if (auto own = bundled(resourceFolder))
        return own;
    fs::path folder = resourceFolder;
    if (!folder.has_filename())
        folder = folder.parent_path();  // a trailing separator
    fs::path host = folder.parent_path().parent_path() / "signs";
    std::error_code ec;
    if (!fs::exists(host, ec))
        return std::nullopt;
    return IllustrationStore(host);
}

std::optional<fs::path> IllustrationStore::url(std::string_view picture, Size size) const {
    if (reachesOutside(picture))
        return std::nullopt;
    std::string name =
        size == Size::thumbnail ? "50." + std::string(picture) : std::string(picture);
    auto found = FileIndex::shared().find(directory_, name);
    if (!found)
        return std::nullopt;
    return directory_ / *found;
}

std::optional<platform::Image> IllustrationStore::image(std::string_view picture, Size size) const {
    auto file = url(picture, size);
    if (!file)
        return std::nullopt;
    return detail::readPng(*file);
}

}  // namespace korvala::media
