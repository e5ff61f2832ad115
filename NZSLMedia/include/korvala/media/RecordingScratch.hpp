#pragma once
// One practice session's scratch folder: "<parent>/PracticeRecordings/<UUID>/". The folder is
// made with the object and removed, with everything in it, when the object goes away.
#include <cstdint>
#include <filesystem>

namespace korvala::media {

class RecordingScratch {
  public:
    /// The folder that holds every session's scratch folder: `<parent>/PracticeRecordings`.
    static std::filesystem::path root(const std::filesystem::path& parent);
    /// Deletes `<parent>/PracticeRecordings` with everything in it; errors are ignored.
    static void purgeEverything(const std::filesystem::path& parent) noexcept;

    /// Creates a new scratch folder (and any missing parents). Throws the file-system error.
    explicit RecordingScratch(const std::filesystem::path& parent);
    ~RecordingScratch();
    RecordingScratch(const RecordingScratch&) = delete;
    RecordingScratch& operator=(const RecordingScratch&) = delete;

    const std::filesystem::path& directory() const noexcept { return directory_; }

    /// A new clip path for a sentence, "<sentence>-<UUID>.mov"; no file is created.
    std::filesystem::path nextClip(std::int64_t sentence) const;
    /// Deletes a clip; errors are ignored.
    void remove(const std::filesystem::path& clip) const noexcept;
    /// The total size of the folder's direct entries (subfolders count 0); 0 when unlistable.
    std::int64_t bytesHeld() const noexcept;

  private:
    std::filesystem::path directory_;
};

}  // namespace korvala::media
