#pragma once
// Marks daily-challenge answers with the system's own scoring service.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/HttpClient.hpp"
#include "korvala/practice/InstallIdentifier.hpp"
#include "korvala/practice/InterpretationScoring.hpp"

namespace korvala::practice {

class HostedScorer final : public InterpretationScoring {
  public:
    /// Gives the day sent with each answer; callable from any thread.
    using DayFunction = std::function<std::string()>;

    static constexpr std::string_view scoringPath = "/daily/score";
    static constexpr std::chrono::seconds timeout{20};
    /// The largest reply read; a larger one fails as too large without more of it being read.
    static constexpr std::size_t maxReplyBytes = std::size_t{1} << 20;

    HostedScorer(
        std::string scoringURL, InstallIdentifier install,
        std::shared_ptr<platform::HttpClient> session,
        DayFunction day = [] { return HostedScorer::today(); });

    /// "https://<system web host>/daily/score", made once on first use.
    static const std::string& standardScoringURL();
    /// The same address on the given web host setting; throws `ScorerConfigurationError`.
    static std::string scoringURL(std::string_view webHost);

    /// The New Zealand date now, as "yyyy-MM-dd"; it changes at midnight New Zealand time.
    static std::string today();
    static std::string today(std::chrono::sys_seconds now);

    const std::string& scoringURL() const noexcept { return scoringURL_; }
    const InstallIdentifier& install() const noexcept { return install_; }
    const std::shared_ptr<platform::HttpClient>& session() const noexcept { return session_; }
    const DayFunction& day() const noexcept { return day_; }

    /// Throws `emptyAttempt` (before the keyring is touched), `ScorerConfigurationError` for an
    /// address that is not HTTPS, `noInstallIdentifier`, `network` and `unusableResponse`;
    /// transport errors pass through unchanged.
    InterpretationScore score(const std::string& attempt,
                              const std::string& reference) const override;
    ScorerName name() const override { return ScorerName::hosted; }

    static std::string requestBody(std::string_view install, std::string_view day,
                                   std::string_view reference, std::string_view trimmedAttempt);
    /// The score in a 200 reply's body; none when it is missing or malformed.
    static std::optional<InterpretationScore> readScore(std::string_view body);

  private:
    std::string scoringURL_;
    InstallIdentifier install_;
    std::shared_ptr<platform::HttpClient> session_;
    DayFunction day_;
};

}  // namespace korvala::practice
