#pragma once
// Gets the day's challenge (stored, or from the web service) and finds its example sentence in
// the dictionary. Failures are silent: the result is simply absent.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "korvala/daily/DailyChallenge.hpp"
#include "korvala/daily/DailyDictionary.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/platform/HttpClient.hpp"

namespace korvala::daily {

class DailyChallengeService {
  public:
    /// A service without a session makes no requests.
    DailyChallengeService(PlanStore planStore, std::string challengeURL,
                          std::shared_ptr<platform::HttpClient> session)
        : planStore_(std::move(planStore)),
          challengeURL_(std::move(challengeURL)),
          session_(std::move(session)) {}

    /// "https://<web host>/daily/challenge.json".
    static std::string defaultChallengeURL();

    const PlanStore& planStore() const noexcept { return planStore_; }
    const std::string& challengeURL() const noexcept { return challengeURL_; }
    const std::shared_ptr<platform::HttpClient>& session() const noexcept { return session_; }

    /// Today's challenge: the stored one when it is today's and has a hint; otherwise today's
    /// answer of the web service (then stored), falling back to the stored one of today.
    std::optional<DailyChallenge> challenge(std::chrono::sys_seconds instant) const;
    /// The challenge's example sentence: the sign's example with the challenge's display order.
    std::optional<data::SignExample> example(const DailyChallenge& challenge,
                                             data::DictionaryStore& store) const;
    std::optional<data::SignExample> example(const DailyChallenge& challenge,
                                             DailyDictionary& dictionary) const;

  private:
    PlanStore planStore_;
    std::string challengeURL_;
    std::shared_ptr<platform::HttpClient> session_;
};

}  // namespace korvala::daily
