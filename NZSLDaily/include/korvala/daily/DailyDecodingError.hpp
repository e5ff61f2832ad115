#pragma once
// Why a daily document could not be read: where in the document and what was wrong.
#include <exception>
#include <string>

namespace korvala::daily {

class DailyDecodingError : public std::exception {
  public:
    enum class Case { dataCorrupted, keyNotFound, typeMismatch };

    DailyDecodingError(Case c, std::string codingPath, std::string description)
        : case_(c),
          codingPath_(std::move(codingPath)),
          description_(std::move(description)),
          message_(codingPath_.empty() ? description_ : codingPath_ + ": " + description_) {}

    Case which() const noexcept { return case_; }
    /// The keys leading to the fault, joined by "." (array items by index); empty at the top.
    const std::string& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    Case case_;
    std::string codingPath_;
    std::string description_;
    std::string message_;
};

}  // namespace korvala::daily
