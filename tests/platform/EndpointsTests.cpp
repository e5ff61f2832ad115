// The daily service's address setting, beside the web host it defaults to.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "korvala/platform/Endpoints.hpp"

namespace platform = korvala::platform;

TEST(Endpoints, DailyServiceAddressSettings) {
    const struct {
        const char* setting;
        std::optional<std::string> origin;
    } cases[] = {
        {"korvala.nz", "https://korvala.nz"},
        {"Staging.Korvala.nz:8443/", "https://staging.korvala.nz:8443"},
        {"https://korvala.nz", "https://korvala.nz"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"http://korvala.nz", std::nullopt},  // plain HTTP only on this computer
        {"http://127.0.0.1.example.test", std::nullopt},
        {"ftp://korvala.nz", std::nullopt},
        {"korvala.nz/daily", std::nullopt},
        {"user@korvala.nz", std::nullopt},
        {"korvala.nz:0", std::nullopt},
        {"korvala.nz:99999", std::nullopt},
        {"http://127.0.0.1:80x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(platform::dailyServiceOrigin(c.setting), c.origin);
    }
}

TEST(Endpoints, DailyServiceFollowsItsOwnSettingAndLeavesTheWebHost) {
    // A null saved value means the variable was not set, which is different from set but empty, so
    // it is removed again.
    const auto restore = [](const char* name, const char* saved) {
        if (saved)
            ::setenv(name, saved, 1);
        else
            ::unsetenv(name);
    };
    const char* savedDaily = std::getenv("KORVALA_DAILY_SERVICE");
    const std::string dailyValue = savedDaily ? savedDaily : "";
    const char* savedWeb = std::getenv("KORVALA_WEB_HOST");
    const std::string webValue = savedWeb ? savedWeb : "";

    ::setenv("KORVALA_WEB_HOST", "web.example.test", 1);
    ::unsetenv("KORVALA_DAILY_SERVICE");
    // With no setting of its own, the daily service takes the web host, with https in front.
    EXPECT_EQ(platform::dailyServiceOrigin(), "https://web.example.test");
    ::setenv("KORVALA_DAILY_SERVICE", "http://127.0.0.1:4321", 1);
    EXPECT_EQ(platform::dailyServiceOrigin(), "http://127.0.0.1:4321");
    // The daily setting must not leak into the web host.
    EXPECT_EQ(platform::webHost(), "web.example.test");
    ::setenv("KORVALA_DAILY_SERVICE", "http://elsewhere.example.test", 1);
    EXPECT_EQ(platform::dailyServiceOrigin(), "https://web.example.test");  // unusable: ignored

    // The copied text is passed, not the old getenv pointer, which the setenv calls may have made
    // invalid.
    restore("KORVALA_DAILY_SERVICE", savedDaily ? dailyValue.c_str() : nullptr);
    restore("KORVALA_WEB_HOST", savedWeb ? webValue.c_str() : nullptr);
}
