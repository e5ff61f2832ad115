/*
 * Runs the widget host from a command line. The arguments are split into global options, which
 * shape the environment, and the command's own words, which become the same kind of JSON request
 * that the serve loop reads. The host answers either that one request or, with the serve command,
 * a stream of them. Problems with the arguments or the request travel as UsageError to a single
 * handler, which prints the usage and returns 2.
 */
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "korvala/platform/Iso8601.hpp"
#include "korvala/widget/WidgetHost.hpp"

namespace korvala::widget {

using nlohmann::json;

namespace {

constexpr const char* kUsage =
    "usage: korvala-widgets [--container DIR] [--now ISO8601] [--web-host HOST] [--offline] "
    "COMMAND\n"
    "commands:\n"
    "  describe\n"
    "  placeholder KIND\n"
    "  snapshot KIND [--preview]\n"
    "  timeline KIND\n"
    "  control-value\n"
    "  perform RevealSignIntent --day YYYY-MM-DD\n"
    "  perform OpenSignIntent [--sign-id N]\n"
    "  render KIND --family small|medium --scheme light|dark [--at ISO8601] --out FILE.png\n"
    "  serve\n"
    "KIND is SignOfTheDay or SignQuiz.\n";

// Thrown from wherever an argument is found wrong and caught in runWidgetsCommandLine. It is not a
// std::exception, so handlers for that type do not catch it.
struct UsageError {
    std::string message;
};

struct Options {
    std::optional<std::string> container;
    std::optional<Instant> now;
    std::optional<std::string> webHost;
    bool offline = false;
    std::vector<std::string> words;  // the command and its own arguments
};

// Global options may stand before or after the command: "timeline SignQuiz --offline" sets the
// flag and leaves two words. A repeated option keeps its last value.
Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= arguments.size())
                throw UsageError{std::string(name) + " needs a value"};
            // Moves the loop's index on, so the value is not read again as an option. It is taken
            // as it stands, even if it begins with dashes.
            return arguments[++i];
        };
        if (a == "--container") {
            options.container = value("--container");
            if (options.container->empty())
                throw UsageError{"--container needs a folder"};
        } else if (a == "--now") {
            const std::string text = value("--now");
            options.now = platform::parseIso8601(text);
            if (!options.now)
                throw UsageError{"--now is not an ISO 8601 date-time: " + text};
        } else if (a == "--web-host") {
            options.webHost = value("--web-host");
            if (options.webHost->empty())
                throw UsageError{"--web-host needs a host"};
        } else if (a == "--offline") {
            options.offline = true;
        } else {
            // Unknown options are kept too, since they may belong to the command. commandRequest
            // accepts or rejects them.
            options.words.push_back(a);
        }
    }
    return options;
}

// The command's own flags: "--name value" pairs and bare "--preview".
json commandRequest(const std::vector<std::string>& words) {
    if (words.empty())
        throw UsageError{"no command given"};
    const std::string& command = words[0];
    std::vector<std::string> positional;
    json flags = json::object();
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--preview") {
            // The one flag without a value, stored as a boolean because the host rejects any other
            // type for it.
            flags["preview"] = true;
        } else if (w.rfind("--", 0) == 0) {
            if (i + 1 >= words.size())
                throw UsageError{w + " needs a value"};
            flags[w.substr(2)] = words[++i];
        } else {
            positional.push_back(w);
        }
    }
    // Each command states its own flags, so an option meant for another command is reported
    // instead of being silently ignored.
    auto allowOnly = [&](std::initializer_list<const char*> names) {
        for (const auto& [name, _] : flags.items()) {
            bool known = false;
            for (const char* n : names)
                known = known || name == n;
            if (!known)
                throw UsageError{"unknown option --" + name + " for " + command};
        }
    };
    auto positionalCount = [&](std::size_t n) {
        if (positional.size() != n)
            throw UsageError{command + (n == 0 ? " takes no arguments"
                                               : " needs " + std::to_string(n) + " argument")};
    };
    if (command == "describe" || command == "control-value") {
        positionalCount(0);
        allowOnly({});
        return json{{"op", command}};
    }
    if (command == "placeholder" || command == "timeline") {
        positionalCount(1);
        allowOnly({});
        return json{{"op", command}, {"kind", positional[0]}};
    }
    if (command == "snapshot") {
        positionalCount(1);
        allowOnly({"preview"});
        return json{
            {"op", command}, {"kind", positional[0]}, {"preview", flags.value("preview", false)}};
    }
    if (command == "perform") {
        positionalCount(1);
        const std::string& intent = positional[0];
        if (intent == "RevealSignIntent") {
            allowOnly({"day"});
            if (!flags.contains("day"))
                throw UsageError{"RevealSignIntent needs --day"};
            return json{{"op", command}, {"intent", intent}, {"day", flags["day"]}};
        }
        if (intent == "OpenSignIntent") {
            allowOnly({"sign-id"});
            if (!flags.contains("sign-id"))
                return json{{"op", command}, {"intent", intent}};
            const std::string text = flags["sign-id"].get<std::string>();
            std::size_t used = 0;
            long long id = 0;
            try {
                id = std::stoll(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // The whole text must be a number: "12x" stops after 2 of 3 characters and is
            // rejected. Text without digits or beyond the range of long long throws, which sets
            // the count to 0 and ends in the same error.
            if (used == 0 || used != text.size())
                throw UsageError{"--sign-id is not an integer: " + text};
            return json{{"op", command}, {"intent", intent}, {"signID", id}};
        }
        throw UsageError{"unknown intent " + intent};
    }
    if (command == "render") {
        positionalCount(1);
        allowOnly({"family", "scheme", "at", "out"});
        if (!flags.contains("out"))
            throw UsageError{"render needs --out FILE.png"};
        json request{{"op", command}, {"kind", positional[0]}};
        // The flags keep their names as request fields and stay text. The host checks their values
        // and supplies the defaults for a family, scheme or time left out.
        for (const auto& [name, value] : flags.items())
            request[name] = value;
        return request;
    }
    throw UsageError{"unknown command " + command};
}

}  // namespace

int runWidgetsCommandLine(const std::vector<std::string>& arguments, std::istream& in,
                          std::ostream& out, std::ostream& err) {
    try {
        const Options options = parseOptions(arguments);
        if (options.container)
            setenv("KORVALA_GROUP_CONTAINER", options.container->c_str(), 1);
        WidgetEnvironment environment = WidgetEnvironment::standard(options.offline);
        if (options.webHost) {
            const auto feedURL = WidgetEnvironment::feedURLForWebHost(*options.webHost);
            if (!feedURL)
                throw UsageError{
                    "--web-host is a host name, or http://127.0.0.1:PORT for a local server"};
            // Only a bare host name is exported. A value with a scheme changes just the feed
            // address below.
            if (options.webHost->find("://") == std::string::npos)
                setenv("KORVALA_WEB_HOST", options.webHost->c_str(), 1);
            environment.feedURL = *feedURL;
        }
        // Replaces the clock for the whole run, so requests in the serve loop see the same fixed
        // time as well.
        if (options.now)
            environment.clock = WidgetEnvironment::fixedClock(*options.now);
        const WidgetHost host(std::move(environment));

        // Serve must be the only word. With anything after it, the words go to commandRequest,
        // which reports an unknown command.
        if (options.words.size() == 1 && options.words[0] == "serve") {
            serveRequests(host, in, out);
            return 0;
        }
        const json request = commandRequest(options.words);
        try {
            // Prints the result alone; events in the answer are not written out here, unlike in
            // the serve loop.
            out << host.handle(request).result.dump(2) << '\n';
        } catch (const WidgetRequestError& error) {
            // A request the host rejects is reported like a wrong argument, with the usage and
            // exit code 2. Exceptions of other types leave this function.
            throw UsageError{error.what()};
        }
        return 0;
    } catch (const UsageError& error) {
        err << "korvala-widgets: " << error.message << '\n' << kUsage;
        return 2;
    }
}

}  // namespace korvala::widget
