#include <gtest/gtest.h>

#include "korvala/keying/NetworkCostMonitor.hpp"

using namespace korvala::keying;
using Path = NetworkCostMonitor::Path;

TEST(NetworkCostMonitor, FollowsPathUpdates) {
    struct Case {
        const char* name;
        std::vector<Path> updates;
        bool expensive;
        int restored;
    };
    const Case cases[] = {
        {"before any update", {}, true, 0},
        {"a free first path", {{true, false, false}}, false, 0},
        {"constrained", {{true, false, true}}, true, 0},
        {"metered", {{true, true, false}}, true, 0},
        {"lost and back",
         {{true, false, false}, {false, false, false}, {true, false, false}},
         false,
         1},
        {"offline at first",
         {{false, false, false}, {true, false, false}, {true, false, false}},
         false,
         1},
    };
    for (const auto& c : cases) {
        korvala::platform::NotificationCenter centre;
        int restored = 0;
        centre.addObserver(NetworkCostMonitor::connectionRestored, [&] { ++restored; });
        NetworkCostMonitor monitor(centre);
        for (const auto& update : c.updates)
            monitor.pathChanged(update);
        EXPECT_EQ(monitor.isExpensive(), c.expensive) << c.name;
        EXPECT_EQ(restored, c.restored) << c.name;
    }
    EXPECT_EQ(NetworkCostMonitor::connectionRestored, "KorvalaConnectionRestored");
}
