#pragma once
// The errors of finding, opening and checking the dictionary database.
#include <exception>
#include <filesystem>
#include <string>

namespace korvala::data {

class DictionaryStoreError : public std::exception {
  public:
    enum class Case { appGroupUnavailable, unusableDatabase, notInstalled };

    /// The platform gives no container for the application group `identifier`.
    static DictionaryStoreError appGroupUnavailable(std::string identifier);
    /// The database file opens but holds no usable dictionary.
    static DictionaryStoreError unusableDatabase(std::string reason);
    /// No database file exists at `url` (the database file's path).
    static DictionaryStoreError notInstalled(std::filesystem::path url);

    Case which() const noexcept { return case_; }
    /// The identifier of `appGroupUnavailable`, or the reason of `unusableDatabase`.
    const std::string& text() const noexcept { return text_; }
    const std::string& identifier() const noexcept { return text_; }
    const std::string& reason() const noexcept { return text_; }
    /// The file of `notInstalled`.
    const std::filesystem::path& url() const noexcept { return url_; }

    /// The user-facing message of the case.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const DictionaryStoreError& a, const DictionaryStoreError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_ && a.url_ == b.url_;
    }

  private:
    DictionaryStoreError(Case c, std::string text, std::filesystem::path url);
    Case case_;
    std::string text_;
    std::filesystem::path url_;
    std::string message_;
};

}  // namespace korvala::data
