#pragma once
// The failures of opening the user-data database and of store operations given records that
// do not fit (a list that is gone, an entry of another list, positions outside the list).
#include <exception>
#include <filesystem>
#include <string>

namespace korvala::userdata {

class UserDataStoreError : public std::exception {
  public:
    enum class Case {
        noDataFolder,      ///< neither XDG_DATA_HOME nor HOME names a folder
        unusableDatabase,  ///< the file is damaged or is not a user-data database
        unavailable,       ///< the file cannot be opened now: `detail` says why (another
                           ///< program holds it, the disk reported an error)
        readOnlyDatabase,  ///< the file (or its folder) cannot be written
        readOnlyDisk,      ///< the file is on a file system mounted read-only
        diskFull,          ///< the disk holding the file has no room left
        newerSchema,       ///< the file was written by a newer version of Korvala
        listNotFound,      ///< the list is no longer in the store
        entryNotFound,     ///< the entry is not in that list
        invalidPositions,  ///< positions or destination outside the list
    };

    UserDataStoreError(Case kind, std::filesystem::path path, std::string detail);

    Case kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& detail() const noexcept { return detail_; }
    /// The user-facing text.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    Case kind_;
    std::filesystem::path path_;
    std::string detail_;
    std::string message_;
};

}  // namespace korvala::userdata
