#pragma once
// What every widget request runs with: the clock and the way to the network. The shared
// container and the web host are found the way every module finds them
// (`KORVALA_GROUP_CONTAINER`, `KORVALA_WEB_HOST`), which the command line's `--container` and
// `--web-host` set.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::widget {

using Instant = std::chrono::sys_seconds;

struct WidgetEnvironment {
    /// The current moment; the system clock when empty.
    std::function<Instant()> clock;
    /// The shared HTTP session; none means offline (the feed refresh sends nothing).
    std::shared_ptr<platform::HttpClient> http;

    /// The daily feed's address; `DailyService::defaultFeedURL()` when empty.
    std::string feedURL;

    Instant now() const;
    std::string dailyFeedURL() const;

    /// The feed address for a `--web-host` value: a bare host becomes the web host (so
    /// "https://<host>/daily/feed.json"); a local test server may be given as
    /// "http://127.0.0.1:<port>" or "http://localhost:<port>", plain HTTP being taken only
    /// for the loopback host. Nothing for any other "scheme://" value.
    static std::optional<std::string> feedURLForWebHost(std::string_view webHost);

    /// The system clock and the real HTTP session, or no session when `offline`.
    static WidgetEnvironment standard(bool offline);
    /// A fixed clock.
    static std::function<Instant()> fixedClock(Instant instant);
};

}  // namespace korvala::widget
