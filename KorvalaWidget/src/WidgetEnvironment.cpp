#include "korvala/widget/WidgetEnvironment.hpp"

#include "korvala/platform/CurlHttpClient.hpp"

namespace korvala::widget {

Instant WidgetEnvironment::now() const {
    if (clock) return clock();
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

WidgetEnvironment WidgetEnvironment::standard(bool offline) {
    WidgetEnvironment environment;
    if (!offline) environment.http = std::make_shared<platform::CurlHttpClient>();
    return environment;
}

std::function<Instant()> WidgetEnvironment::fixedClock(Instant instant) {
    return [instant] { return instant; };
}

}  // namespace korvala::widget
