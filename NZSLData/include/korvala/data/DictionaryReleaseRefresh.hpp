#pragma once
// The updater: reads the latest release listing, downloads a newer dictionary, checks it and
// swaps it in place of the installed file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryRelease.hpp"
#include "korvala/data/DictionaryReleaseError.hpp"
#include "korvala/platform/HttpClient.hpp"

namespace korvala::data {

class DataRefresh {
  public:
    /// How far an update has come, reported in this order.
    struct Phase {
        enum class Kind { checking, downloading, validating, installing };
        Kind kind = Kind::checking;
        std::optional<DictionaryRelease> release;  ///< the release being fetched, for `downloading`

        static Phase checking() { return {Kind::checking, std::nullopt}; }
        static Phase downloading(DictionaryRelease release) {
            return {Kind::downloading, std::move(release)};
        }
        static Phase validating() { return {Kind::validating, std::nullopt}; }
        static Phase installing() { return {Kind::installing, std::nullopt}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    using Clock = std::function<std::chrono::sys_seconds()>;

    /// The host of the release listing when `KORVALA_RELEASE_HOST` does not name another.
    static constexpr std::string_view defaultReleaseHost = "api.github.com";
    /// The dictionary project's data repository whose latest release is listed.
    static constexpr std::string_view releaseOwner = "nzsl-dictionary";
    static constexpr std::string_view releaseRepository = "nzsl-data";
    /// "https://<host>/repos/<owner>/<repository>/releases/latest", the host being the
    /// `KORVALA_RELEASE_HOST` setting (a bare host, or one with its own "http://" or "https://").
    static std::string latestReleaseURL();

    /// Bounds of the two requests. The download has no limit on its whole length, so that a
    /// slow but working connection can still update; it fails when it stalls instead.
    static constexpr std::chrono::seconds listingTimeout{30};
    static constexpr std::size_t listingMaxBytes = 1 << 20;
    static constexpr platform::StallLimit downloadStallLimit{1024, std::chrono::seconds(60)};
    /// The most a download may be when the listing gives no size; with a size, exactly that.
    static constexpr std::size_t downloadMaxBytes = std::size_t{1} << 30;

    DataRefresh(std::string releaseURL, std::shared_ptr<platform::HttpClient> session,
                Clock now = {});

    const std::string& releaseURL() const noexcept { return releaseURL_; }
    /// When a download counts as stalled (`downloadStallLimit` unless set).
    void setStallLimit(platform::StallLimit limit) { stallLimit_ = limit; }
    const platform::StallLimit& stallLimit() const noexcept { return stallLimit_; }

    /// Fetches and reads the listing. Throws `RefreshError` (unreadable listing, a status other
    /// than 200) or the client's `HttpError`.
    DictionaryRelease latestRelease() const;
    /// The latest release when it is newer than `availableOver`; downloads nothing.
    std::optional<DictionaryRelease> update(std::int64_t availableOver) const;
    /// Installs the latest release into `location` when it is newer than `currentVersion`,
    /// reporting each phase; returns the release installed, or nothing when none is newer.
    /// On every failure the installed database is left as it was and the incoming file is gone.
    /// The listing and the asset follow redirects; when the listing is read over HTTPS the
    /// asset is fetched over HTTPS only (`RefreshError::insecureDownload` otherwise). Before
    /// downloading, what earlier runs left in the folder (incoming files, their journals,
    /// partial downloads) is removed, so every download starts from nothing.
    std::optional<DictionaryRelease> updateIfAvailable(
        const DatabaseLocation& location, std::int64_t currentVersion,
        const std::function<void(const Phase&)>& progress = {}) const;

    /// Reads a release listing (a JSON release object); `now` stands in for a missing or
    /// unreadable "published_at". Throws `RefreshError::unreadableRelease`.
    static DictionaryRelease readListing(std::string_view body, std::chrono::sys_seconds now);
    /// "incoming-<version>.db" in the location's folder.
    static std::filesystem::path incomingFile(const DatabaseLocation& location,
                                              std::int64_t version);

  private:
    std::string releaseURL_;
    std::shared_ptr<platform::HttpClient> session_;
    Clock now_;
    platform::StallLimit stallLimit_ = downloadStallLimit;
};

}  // namespace korvala::data
