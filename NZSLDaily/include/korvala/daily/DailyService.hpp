#pragma once
// Turns the web service's daily feed into the sign of the day. Every failure is silent: the
// result is simply absent and the previous files stay as they were.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/daily/DailyDictionary.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/daily/SignOfTheDayPlan.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/HttpClient.hpp"

namespace korvala::daily {

/// Posted on the process's default notification centre when a plan is saved.
inline constexpr std::string_view signOfTheDayPlanned = "SignOfTheDayPlanned";

class DailyService {
  public:
    /// A service without a session makes no requests: every refresh fails quietly.
    DailyService(PlanStore planStore, std::string feedURL,
                 std::shared_ptr<platform::HttpClient> session)
        : planStore_(std::move(planStore)),
          feedURL_(std::move(feedURL)),
          session_(std::move(session)) {}

    /// "https://<web host>/daily/feed.json".
    static std::string defaultFeedURL();

    const PlanStore& planStore() const noexcept { return planStore_; }
    const std::string& feedURL() const noexcept { return feedURL_; }
    const std::shared_ptr<platform::HttpClient>& session() const noexcept { return session_; }

    /// Fetches the feed and stores it when the answer is a 200 holding a valid feed.
    void refreshFeed() const;
    /// Fetches only when the stored feed has no entry for the day of `instant`.
    void refreshFeedIfDayIsUnknown(std::chrono::sys_seconds instant) const;
    /// Refreshes, chooses the day's sign, saves "plan.json" and posts `signOfTheDayPlanned`.
    std::optional<SignOfTheDayPlan> planForToday(std::chrono::sys_seconds instant,
                                                 data::DictionaryStore& store) const;
    std::optional<SignOfTheDayPlan> planForToday(std::chrono::sys_seconds instant,
                                                 DailyDictionary& dictionary) const;
    /// Chooses from the stored feed only: no network, no save, no notification.
    std::optional<SignOfTheDayPlan> cachedPlan(std::chrono::sys_seconds instant,
                                               data::DictionaryStore& store) const;
    std::optional<SignOfTheDayPlan> cachedPlan(std::chrono::sys_seconds instant,
                                               DailyDictionary& dictionary) const;

  private:
    std::optional<SignOfTheDayPlan> choose(std::chrono::sys_seconds day,
                                           DailyDictionary& dictionary) const;
    std::optional<std::int64_t> resolveSign(const DailyFeed::Day& entry,
                                            DailyDictionary& dictionary) const;

    PlanStore planStore_;
    std::string feedURL_;
    std::shared_ptr<platform::HttpClient> session_;
};

}  // namespace korvala::daily
