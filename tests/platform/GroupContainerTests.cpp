// The application-group container resolver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "korvala/platform/GroupContainer.hpp"

using korvala::platform::groupContainer;

namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class Environment {
  public:
    // The old value is copied before the change because setenv may invalidate the pointer getenv
    // returned. A null value unsets the variable, which differs from setting it to an empty
    // string.
    void set(const char* name, const char* value) {
        if (const char* old = std::getenv(name))
            saved_.emplace_back(name, std::string(old));
        else
            saved_.emplace_back(name, std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Undoes the changes newest first, so a name set twice ends with the value it had before the
    // first call.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(GroupContainer, ResolvesTheKnownGroup) {
    struct Case {
        const char* container;
        const char* xdg;
        const char* home;
        std::optional<std::filesystem::path> expected;
    };
    // The first row shows the container variable winning over both others. An empty one counts as
    // unset, a relative XDG_DATA_HOME is passed over in favour of HOME, and with nothing set there
    // is no path.
    const std::vector<Case> cases = {
        {"/tmp/c", "/tmp/xdg", "/tmp/home", std::filesystem::path("/tmp/c")},
        {nullptr, "/tmp/xdg", "/tmp/home",
         std::filesystem::path("/tmp/xdg/korvala/group.com.quorrind.korvala")},
        {"", "/tmp/xdg", "/tmp/home",
         std::filesystem::path("/tmp/xdg/korvala/group.com.quorrind.korvala")},
        {nullptr, nullptr, "/tmp/home",
         std::filesystem::path("/tmp/home/.local/share/korvala/group.com.quorrind.korvala")},
        {nullptr, "relative/xdg", "/tmp/home",
         std::filesystem::path("/tmp/home/.local/share/korvala/group.com.quorrind.korvala")},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built inside the loop so that each case's changes are undone before the next case
        // starts.
        Environment env;
        env.set("KORVALA_GROUP_CONTAINER", c.container);
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(groupContainer("group.com.quorrind.korvala"), c.expected);
    }
}

// The container variable is set, so an empty result can only come from the identifier: the match
// is exact, case included, and a longer name with the known prefix fails.
TEST(GroupContainer, UnknownGroupsResolveToNothing) {
    Environment env;
    env.set("KORVALA_GROUP_CONTAINER", "/tmp/c");
    for (const char* id : {"group.com.example.other", "", "group.com.quorrind.korvala.extra",
                           "GROUP.COM.QUORRIND.KORVALA"}) {
        EXPECT_EQ(groupContainer(id), std::nullopt) << id;
    }
}
