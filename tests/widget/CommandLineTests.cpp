// The `korvala-widgets` process itself: one JSON document and status 0 for a command, status 2
// and a usage text only for a misused command line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>

#include "WidgetTestSupport.hpp"
#include "korvala/platform/Files.hpp"

namespace korvala::testing {
namespace {

// The shell splits `arguments` into words, so callers pass a whole command line as one string,
// while the paths are single-quoted to survive spaces. Both output streams go to files that each
// run truncates, so several runs can share one fixture without seeing each other's text.
CommandResult runProcess(const WidgetContainer& fixture, const std::string& arguments) {
    const auto out = fixture.path("stdout.txt"), err = fixture.path("stderr.txt");
    const std::string command = std::string("'") + KORVALA_WIDGETS_EXECUTABLE + "' --container '" +
                                fixture.container().string() + "' " + arguments + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    CommandResult result;
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A shell that
    // did not exit normally gives -1, which matches neither the 0 nor the 2 the tests expect.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = platform::files::readFile(out);
    result.err = platform::files::readFile(err);
    return result;
}

TEST(CommandLine, ACommandPrintsOneJsonDocument) {
    WidgetContainer fixture;
    // The fixed --now keeps the result independent of the day the test runs.
    const CommandResult result =
        runProcess(fixture, "--offline --now 2026-12-18T09:00:00Z timeline SignOfTheDay");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.json()["entries"][0]["gloss"], "kia ora");
}

TEST(CommandLine, OnlyAMisusedCommandLineFails) {
    // Each entry is appended after a valid --container option, so "" is a command line with no
    // command at all, and "--container" is a second such option with its value left out.
    const char* const misuses[] = {
        "",
        "fly",
        "timeline",
        "timeline SignOfTheDay extra",
        "timeline SignOfTheDay --colour red",
        "timeline SignOfTheDayControl",
        "--now yesterday describe",
        "--now 2026-12-18T09:00:00 describe",
        "--container",
        "--web-host https://korvala.nz describe",
        "--web-host http://korvala.nz describe",
        "perform RevealSignIntent",
        "perform OpenSignIntent --sign-id seven",
        "perform OpenSignIntent --sign-id 7x",
        "perform ShoutIntent",
        "render SignOfTheDay",
        "render SignOfTheDay --family large --out never.png",
        "render SignOfTheDay --scheme sepia --out never.png",
        "render SignOfTheDay --at soon --out never.png",
        "render SignQuiz --family medium --out never.png",
        "placeholder SignOfTheDayControl",
        "snapshot SignQuiz --preview yes",
    };
    WidgetContainer fixture;
    for (const char* misuse : misuses) {
        SCOPED_TRACE(misuse);
        const CommandResult result = runProcess(fixture, misuse);
        EXPECT_EQ(result.status, 2);
        // Nothing may reach standard output on misuse, as a caller that parses it would take any
        // text there for the JSON document.
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("usage: korvala-widgets"), std::string::npos);
    }
}

TEST(WebHost, ABareHostOrALoopbackServerNamesTheFeed) {
    struct Case {
        const char* value;
        std::optional<std::string> feed;
    };
    // A bare host gets https and keeps its port. A loopback server is accepted only with http
    // written out, and its trailing slash must not double in the feed address. Other schemes, a
    // malformed port, a path or query, and an empty value all give nullopt.
    const Case cases[] = {
        {"korvala.nz", "https://korvala.nz/daily/feed.json"},
        {"staging.korvala.nz:8443", "https://staging.korvala.nz:8443/daily/feed.json"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/daily/feed.json"},
        {"http://localhost:8080/", "http://localhost:8080/daily/feed.json"},
        {"http://example.com", std::nullopt},
        {"https://127.0.0.1:8080", std::nullopt},
        {"http://127.0.0.1:80x", std::nullopt},
        {"korvala.nz/evil?x=", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(widget::WidgetEnvironment::feedURLForWebHost(c.value), c.feed);
    }
}

}  // namespace
}  // namespace korvala::testing
