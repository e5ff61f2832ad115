#pragma once
// The error every recorder operation throws.
#include <exception>
#include <string>

#include "korvala/media/SignRecordingAuthorisation.hpp"

namespace korvala::media {

class SignRecordingError : public std::exception {
  public:
    enum class Case { notPermitted, failed, noCamera };

    /// Recording was refused; carries the permission state at that moment.
    static SignRecordingError notPermitted(SignRecordingAuthorisation state);
    /// Something went wrong; carries a short lower-case message.
    static SignRecordingError failed(std::string message);
    /// No camera could be found when one was needed.
    static SignRecordingError noCamera();

    Case errorCase() const noexcept { return case_; }
    /// The state carried by `notPermitted` (`notAsked` for the other cases).
    SignRecordingAuthorisation authorisation() const noexcept { return state_; }
    /// The message carried by `failed` (empty for the other cases).
    const std::string& message() const noexcept { return message_; }

    /// A diagnostic text; the screens word their own messages from the case.
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const SignRecordingError& a, const SignRecordingError& b) noexcept;

  private:
    SignRecordingError(Case c, SignRecordingAuthorisation state, std::string message);
    Case case_;
    SignRecordingAuthorisation state_;
    std::string message_;
    std::string what_;
};

}  // namespace korvala::media
