/*
 * Holds what the widgets take from outside, namely the clock, the HTTP client and the feed
 * address, so that a caller can replace each. Unset parts fall back to the system clock and the
 * default feed.
 */
#include "korvala/widget/WidgetEnvironment.hpp"

#include "korvala/daily/DailyService.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/platform/Endpoints.hpp"

namespace korvala::widget {

Instant WidgetEnvironment::now() const {
    if (clock)
        return clock();
    // Cut down to whole seconds, so 12:00:05.9 becomes 12:00:05. A clock that was supplied is used
    // unrounded.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string WidgetEnvironment::dailyFeedURL() const {
    return feedURL.empty() ? daily::DailyService::defaultFeedURL() : feedURL;
}

std::optional<std::string> WidgetEnvironment::feedURLForWebHost(std::string_view webHost) {
    // A host name, or a local server given with its "http://" scheme; no other scheme.
    const auto scheme = webHost.find("://");
    if (scheme != std::string_view::npos && webHost.substr(0, scheme) != "http")
        return std::nullopt;
    const auto origin = platform::dailyServiceOrigin(webHost);
    if (!origin)
        return std::nullopt;
    return *origin + "/daily/feed.json";
}

WidgetEnvironment WidgetEnvironment::standard(bool offline) {
    WidgetEnvironment environment;
    // Offline leaves the client unset, and it is this missing client that marks the environment as
    // offline.
    if (!offline)
        environment.http = std::make_shared<platform::CurlHttpClient>();
    return environment;
}

std::function<Instant()> WidgetEnvironment::fixedClock(Instant instant) {
    return [instant] { return instant; };
}

}  // namespace korvala::widget
