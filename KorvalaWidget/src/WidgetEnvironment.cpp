#include "korvala/widget/WidgetEnvironment.hpp"

#include "korvala/daily/DailyService.hpp"
#include "korvala/platform/CurlHttpClient.hpp"

namespace korvala::widget {

Instant WidgetEnvironment::now() const {
    if (clock)
        return clock();
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string WidgetEnvironment::dailyFeedURL() const {
    return feedURL.empty() ? daily::DailyService::defaultFeedURL() : feedURL;
}

std::optional<std::string> WidgetEnvironment::feedURLForWebHost(std::string_view webHost) {
    const auto scheme = webHost.find("://");
    if (scheme == std::string_view::npos) {
        if (webHost.empty() || webHost.find_first_of("/?#@ ") != std::string_view::npos)
            return std::nullopt;
        return "https://" + std::string(webHost) + "/daily/feed.json";
    }
    std::string_view rest = webHost.substr(scheme + 3);
    if (webHost.substr(0, scheme) != "http")
        return std::nullopt;
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    const auto colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost")
        return std::nullopt;
    if (colon != std::string_view::npos) {
        const std::string_view port = rest.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
    }
    return "http://" + std::string(rest) + "/daily/feed.json";
}

WidgetEnvironment WidgetEnvironment::standard(bool offline) {
    WidgetEnvironment environment;
    if (!offline)
        environment.http = std::make_shared<platform::CurlHttpClient>();
    return environment;
}

std::function<Instant()> WidgetEnvironment::fixedClock(Instant instant) {
    return [instant] { return instant; };
}

}  // namespace korvala::widget
