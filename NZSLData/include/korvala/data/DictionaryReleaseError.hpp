#pragma once
// What can go wrong while reading the release listing and checking a downloaded dictionary.
#include <cstdint>
#include <exception>
#include <string>

namespace korvala::data {

class RefreshError : public std::exception {
  public:
    enum class Case {
        unreadableRelease,
        network,
        wrongSchema,
        notNewer,
        notADatabase,
        empty,
        insecureDownload,
    };

    /// The listing could not be read; `reason` says why.
    static RefreshError unreadableRelease(std::string reason);
    /// The server answered with a status other than 200 (-1: the reply was not HTTP).
    static RefreshError network(int status);
    /// The download lacks a table (or a column, named "<column> column of the <table>").
    static RefreshError wrongSchema(std::string missing);
    static RefreshError notNewer(std::int64_t downloaded, std::int64_t installed);
    static RefreshError notADatabase();
    static RefreshError empty();
    /// The listing came over HTTPS but its asset, or a redirect on the way to it, is not
    /// (`url` is where the download would have gone), so nothing was downloaded.
    static RefreshError insecureDownload(std::string url);

    Case which() const noexcept { return case_; }
    /// The reason of `unreadableRelease`, what `wrongSchema` misses, or the address
    /// `insecureDownload` refused.
    const std::string& text() const noexcept { return text_; }
    const std::string& reason() const noexcept { return text_; }
    const std::string& missing() const noexcept { return text_; }
    int status() const noexcept { return status_; }
    std::int64_t downloaded() const noexcept { return downloaded_; }
    std::int64_t installed() const noexcept { return installed_; }

    /// The user-facing message of the case.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const RefreshError& a, const RefreshError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_ && a.status_ == b.status_ &&
               a.downloaded_ == b.downloaded_ && a.installed_ == b.installed_;
    }

  private:
    RefreshError(Case c, std::string text, int status, std::int64_t downloaded,
                 std::int64_t installed);
    Case case_;
    std::string text_;
    int status_ = 0;
    std::int64_t downloaded_ = 0;
    std::int64_t installed_ = 0;
    std::string message_;
};

}  // namespace korvala::data
