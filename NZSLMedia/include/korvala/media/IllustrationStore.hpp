#pragma once
// Finds a sign's shipped illustration by its picture name: the full-size file is named exactly
// the picture name, the thumbnail "50." followed by it, both directly in one folder ("signs").
// Each folder is listed once per process and its listing shared by every store over it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "korvala/platform/Image.hpp"

namespace korvala::media {

class IllustrationStore {
  public:
    enum class Size { thumbnail, full };

    /// A store over `directory`, which need not exist.
    explicit IllustrationStore(std::filesystem::path directory)
        : directory_(std::move(directory)) {}

    /// The store over the "signs" folder of a resource folder (`share/korvala`), or nothing
    /// when it has none.
    static std::optional<IllustrationStore> bundled(const std::filesystem::path& resourceFolder);
    /// The resource folder's own "signs" when it has one; otherwise the "signs" folder directly
    /// under the folder two levels above it, when that exists; otherwise nothing.
    static std::optional<IllustrationStore> bundledInHostApp(
        const std::filesystem::path& resourceFolder);

    const std::filesystem::path& directory() const noexcept { return directory_; }

    /// The file of that illustration, or nothing when the folder has no such file. Names are
    /// compared under Unicode normalisation; a name holding "/" or NUL, or the name "..", is never
    /// found.
    std::optional<std::filesystem::path> url(std::string_view picture, Size size) const;
    /// The decoded illustration (RGBA), or nothing when it is missing or cannot be decoded.
    std::optional<platform::Image> image(std::string_view picture, Size size) const;

    friend bool operator==(const IllustrationStore&, const IllustrationStore&) = default;

  private:
    std::filesystem::path directory_;
};

}  // namespace korvala::media

template <>
struct std::hash<korvala::media::IllustrationStore> {
    std::size_t operator()(const korvala::media::IllustrationStore& store) const noexcept {
        return std::filesystem::hash_value(store.directory());
    }
};
