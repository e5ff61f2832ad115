#pragma once
// Kept recordings: movie files in one folder, named "<sign id>-<display order>-<seconds since
// 1970>.mov", so that the sign, the example sentence and the time read back from the name.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace korvala::media {

class SavedRecordings {
  public:
    static constexpr std::string_view appGroupIdentifier = "group.com.quorrind.korvala";

    struct Item {
        std::filesystem::path url;
        std::int64_t signID = 0;
        std::int64_t displayOrder = 0;
        std::chrono::system_clock::time_point recorded;

        const std::filesystem::path& id() const noexcept { return url; }
        friend bool operator==(const Item&, const Item&) = default;
    };

    /// A store over `directory`, which need not exist.
    explicit SavedRecordings(std::filesystem::path directory) : directory_(std::move(directory)) {}

    /// The store over "Recordings" in the group's container folder (not created here). Throws
    /// `SignRecordingError::failed` when the group has no container.
    static SavedRecordings shared(std::string_view appGroupIdentifier);

    const std::filesystem::path& directory() const noexcept { return directory_; }

    /// Moves a clip into the kept folder (created when missing) and returns its item. The name
    /// carries the whole seconds of `recorded`; when a recording of the same sign and sentence
    /// already holds that name, the fraction of the second is added (and, should that be taken
    /// too, the next free microsecond), so no kept recording is ever replaced. Across file
    /// systems the clip is copied, flushed and then removed. Throws `std::invalid_argument` for
    /// a negative sign id, display order or a time before 1970, and the file-system error when
    /// the folder cannot be made or the clip cannot be moved (the clip then stays where it was).
    Item keep(const std::filesystem::path& clip, std::int64_t signID, std::int64_t displayOrder,
              std::chrono::system_clock::time_point recorded) const;

    /// Every kept recording whose name reads, newest first (equal times keep listing order).
    std::vector<Item> all() const;
    /// Deletes one recording; errors are ignored.
    void remove(const Item& item) const noexcept;
    /// Deletes the whole folder; errors are ignored. The next keep makes it again.
    void removeAll() const noexcept;
    /// The total size of the recordings `all()` lists.
    std::int64_t bytesHeld() const;

    /// Reads a file name as a kept recording (the listing's rules); nothing when it does not.
    static std::optional<Item> read(const std::filesystem::path& folder, const std::string& name);

    friend bool operator==(const SavedRecordings&, const SavedRecordings&) = default;

  private:
    std::filesystem::path directory_;
};

}  // namespace korvala::media
