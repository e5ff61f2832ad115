#pragma once
// The folder that holds the dictionary database file "nzsl.db".
#include <filesystem>
#include <string_view>

namespace korvala::data {

class DatabaseLocation {
  public:
    /// The application group shared by the host application and the widgets.
    static constexpr std::string_view appGroupIdentifier = "group.com.quorrind.korvala";

    /// A location over `directory`. Nothing is checked, created or touched.
    explicit DatabaseLocation(std::filesystem::path directory);

    /// The location "Dictionary" in the container of an application group. Throws
    /// `DictionaryStoreError::appGroupUnavailable` carrying the identifier when the group has
    /// no container. The folder is not created.
    static DatabaseLocation sharedContainer(std::string_view appGroupIdentifier);

    const std::filesystem::path& directory() const noexcept { return directory_; }
    /// `directory()` with "nzsl.db" appended.
    std::filesystem::path databaseURL() const { return directory_ / "nzsl.db"; }

    friend bool operator==(const DatabaseLocation&, const DatabaseLocation&) = default;

  private:
    std::filesystem::path directory_;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::DatabaseLocation> {
    std::size_t operator()(const korvala::data::DatabaseLocation& l) const {
        return std::filesystem::hash_value(l.directory());
    }
};
