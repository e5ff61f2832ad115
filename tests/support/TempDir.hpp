#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <string_view>

#include "korvala/platform/Files.hpp"

namespace korvala::testing {

class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "korvala-test")
        : path_(platform::files::makeTemporaryDirectory(prefix)) {}
    ~TempDir() { platform::files::removeQuietly(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path_ / child;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace korvala::testing
