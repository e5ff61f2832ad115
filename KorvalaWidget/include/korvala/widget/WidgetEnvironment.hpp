#pragma once
// What every widget request runs with: the clock and the way to the network. The shared
// container and the web host are found the way every module finds them
// (`KORVALA_GROUP_CONTAINER`, `KORVALA_WEB_HOST`), which the command line's `--container` and
// `--web-host` set.
#include <chrono>
#include <functional>
#include <memory>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::widget {

using Instant = std::chrono::sys_seconds;

struct WidgetEnvironment {
    /// The current moment; the system clock when empty.
    std::function<Instant()> clock;
    /// The shared HTTP session; none means offline (the feed refresh sends nothing).
    std::shared_ptr<platform::HttpClient> http;

    Instant now() const;

    /// The system clock and the real HTTP session, or no session when `offline`.
    static WidgetEnvironment standard(bool offline);
    /// A fixed clock.
    static std::function<Instant()> fixedClock(Instant instant);
};

}  // namespace korvala::widget
