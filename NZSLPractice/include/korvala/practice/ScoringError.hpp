#pragma once
// The scorers' own failures. Failures of the platform (no connection, a time-out, the language
// model refusing) are not wrapped: they reach the caller as the platform throws them.
#include <exception>
#include <string>

namespace korvala::practice {

class ScoringError : public std::exception {
  public:
    enum class Case { unusableResponse, network, emptyAttempt, noAPIKey, noInstallIdentifier };

    static ScoringError unusableResponse(std::string message);
    /// `status` -1 means the reply was not an HTTP reply at all.
    static ScoringError network(int status);
    static ScoringError emptyAttempt();
    static ScoringError noAPIKey();
    static ScoringError noInstallIdentifier();

    Case errorCase() const noexcept { return case_; }
    /// The message of `unusableResponse`; empty for the other cases.
    const std::string& detail() const noexcept { return detail_; }
    /// The HTTP status of `network`; 0 for the other cases.
    int status() const noexcept { return status_; }

    /// The text shown to the learner.
    const std::string& description() const noexcept { return description_; }
    const std::string& message() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ScoringError& a, const ScoringError& b) noexcept {
        return a.case_ == b.case_ && a.detail_ == b.detail_ && a.status_ == b.status_;
    }

  private:
    ScoringError(Case errorCase, std::string detail, int status);

    Case case_;
    std::string detail_;
    int status_ = 0;
    std::string description_;
};

/// The message of `unusableResponse` when a scoring service's reply holds no usable score.
inline constexpr const char* kNoUsableScoreMessage = "no usable score in the reply";

}  // namespace korvala::practice
