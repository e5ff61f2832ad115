#pragma once
// Why a sign video cannot be shown: the learner is offline, or the clip itself is unusable.
#include <exception>
#include <string>

namespace korvala::media {

class SignMediaError : public std::exception {
  public:
    enum class Case { unplayable, offline };

    /// The clip cannot be used; `text` is the whole message to show.
    static SignMediaError unplayable(std::string text);
    /// The network is unreachable or the connection failed.
    static SignMediaError offline();

    /// Sorts any failure into a case: offline when the failure, or the one failure it wraps
    /// directly, is a transport failure of the offline kinds (no route to the network, the
    /// connection refused, lost or timed out; a host name that cannot be resolved while the
    /// machine has no default route); otherwise unplayable with the outer failure's text.
    static SignMediaError from(const std::exception& error);
    static SignMediaError from(const std::exception_ptr& error);
    /// The same, with the default-route answer given (for tests).
    static SignMediaError from(const std::exception& error, bool hasDefaultRoute);

    /// Whether this machine has a default network route (IPv4 or IPv6).
    static bool hasDefaultRoute();

    Case errorCase() const noexcept { return case_; }
    /// The text of `unplayable`; empty for `offline`, whose wording belongs to the screen.
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override;

    friend bool operator==(const SignMediaError& a, const SignMediaError& b) noexcept {
        return a.case_ == b.case_ && (a.case_ == Case::offline || a.text_ == b.text_);
    }

  private:
    SignMediaError(Case c, std::string text) : case_(c), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

}  // namespace korvala::media
