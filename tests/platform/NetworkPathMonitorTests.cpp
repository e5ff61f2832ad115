#include <gtest/gtest.h>

#include <cstdlib>

#include "korvala/platform/NetworkPathMonitor.hpp"

using korvala::platform::NetworkPath;
using korvala::platform::NetworkPathMonitor;

TEST(NetworkPathMonitor, ReadsNetworkManagerStateAndMetering) {
    struct Case {
        std::uint32_t state;
        std::uint32_t metered;
        bool satisfied;
        bool expensive;
    };
    // States: 70 connected globally, 60 site only, 50 local only, 20 disconnected.
    // Metering: 0 unknown, 1 yes, 2 no, 3 guessed yes, 4 guessed no.
    const Case cases[] = {
        {70, 0, true, false}, {70, 1, true, true},   {70, 2, true, false}, {70, 3, true, true},
        {70, 4, true, false}, {60, 2, false, false}, {50, 1, false, true}, {20, 0, false, false},
    };
    for (const auto& c : cases) {
        const NetworkPath path = NetworkPathMonitor::fromNetworkManager(c.state, c.metered);
        EXPECT_EQ(path.satisfied, c.satisfied) << c.state << "/" << c.metered;
        EXPECT_EQ(path.expensive, c.expensive) << c.state << "/" << c.metered;
        EXPECT_FALSE(path.constrained);
    }
}

TEST(NetworkPathMonitor, WithoutASystemBusReportsNothing) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvala-test-bus", 1);
    int updates = 0;
    NetworkPathMonitor monitor([&](const NetworkPath&) { ++updates; });
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.start());  // once only; still not watching
    EXPECT_EQ(updates, 0);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
