// korvala-widget-host: a small desktop window that hosts Korvala's widgets.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "korvala/platform/Iso8601.hpp"
#include "korvala/ui/app/CoreLogging.hpp"
#include "korvala/ui/design/ApplicationIcon.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/widget/HostWindow.hpp"

namespace {

constexpr const char* kUsage =
    "usage: korvala-widget-host [--container DIR] [--now ISO8601] [--web-host HOST] [--offline]\n";

}  // namespace

// Options are parsed before the QApplication exists, so a usage error ends with status 2 without
// needing a display.
int main(int argc, char** argv) {
    korvala::ui::installCoreLogging();
    std::optional<korvala::widget::Instant> now;
    bool offline = false;
    std::string webHost;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Checked ahead of the branches so that each `argv[++i]` below stays inside the arguments:
        // with `--now` last, `i + 1 == argc` and the program stops here.
        if ((a == "--container" || a == "--web-host" || a == "--now") && !hasValue) {
            std::cerr << "korvala-widget-host: " << a << " needs a value\n" << kUsage;
            return 2;
        }
        if (a == "--container") {
            setenv("KORVALA_GROUP_CONTAINER", argv[++i], 1);
        } else if (a == "--web-host") {
            webHost = argv[++i];
            if (!korvala::widget::WidgetEnvironment::feedURLForWebHost(webHost)) {
                std::cerr
                    << "korvala-widget-host: --web-host is a host name, or http://127.0.0.1:PORT\n"
                    << kUsage;
                return 2;
            }
            if (webHost.find("://") == std::string::npos)
                setenv("KORVALA_WEB_HOST", webHost.c_str(), 1);
        } else if (a == "--now") {
            now = korvala::platform::parseIso8601(argv[++i]);
            if (!now) {
                std::cerr << "korvala-widget-host: --now is not an ISO 8601 date-time\n" << kUsage;
                return 2;
            }
        } else if (a == "--offline") {
            // `rfind(..., 0) == 0` tests for a prefix. Arguments starting with `-platform` are
            // left for QApplication, and words without a dash pass as well, so the `offscreen` in
            // `-platform offscreen` is not refused.
            offline = true;
        } else if (a.rfind("-", 0) == 0 && a.rfind("-platform", 0) != 0) {
            std::cerr << "korvala-widget-host: unknown option " << a << '\n' << kUsage;
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(korvala::ui::applicationIcon());
    korvala::ui::keepPlaceholderReadable(app);
    auto environment = korvala::widget::WidgetEnvironment::standard(offline);
    // The loop has already returned for a host this function turns down, hence the dereference
    // without a check.
    if (!webHost.empty())
        environment.feedURL = *korvala::widget::WidgetEnvironment::feedURLForWebHost(webHost);
    // Both overrides have to be in place before the environment is moved into the window.
    if (now)
        environment.clock = korvala::widget::WidgetEnvironment::fixedClock(*now);
    korvala::widget::HostWindow window(std::move(environment));
    window.show();
    window.start();
    return app.exec();
}
