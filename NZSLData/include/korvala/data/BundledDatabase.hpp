#pragma once
// The dictionary database shipped with the application, and the data module's resources.
#include <filesystem>

namespace korvala::data {

class BundledDatabase {
  public:
    BundledDatabase() = delete;
    /// The shipped "nzsl.db" in the data module's resources; resolved once per process.
    /// Throws `std::runtime_error` when the resources or the file cannot be found.
    static const std::filesystem::path& url();
};

/// The data module's resource folder, found once per process (see
/// `korvala::platform::resources`). Throws `std::runtime_error` with the message
/// "unable to find bundle named NZSLData_NZSLData" when no candidate folder exists.
const std::filesystem::path& moduleBundle();

}  // namespace korvala::data
