#pragma once
// A fixture group container for the widget tests: the main dictionary fixture installed in
// "<container>/Dictionary", a stored feed in "<container>/Daily", and a resource folder whose
// "signs" holds two small illustrations drawn here (one on white, one on a transparent ground).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/platform/Iso8601.hpp"
#include "korvala/widget/WidgetHost.hpp"

namespace korvala::testing {

/// 22:00 on 18 December 2026 in New Zealand (daylight time, UTC+13): the day "2026-12-18".
inline constexpr const char* kEvening = "2026-12-18T09:00:00Z";
/// The next rollovers: 06:00 on the 19th, 20th and 21st in New Zealand.
inline constexpr const char* kRollover19 = "2026-12-18T17:00:00Z";
inline constexpr const char* kRollover20 = "2026-12-19T17:00:00Z";
inline constexpr const char* kRollover21 = "2026-12-20T17:00:00Z";

struct CommandResult {
    int status = 0;
    std::string out;
    std::string err;
    nlohmann::json json() const { return nlohmann::json::parse(out); }
};

/// A drawing of a black disk, on white or on a transparent ground.
inline QImage diskDrawing(bool transparentGround) {
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(transparentGround ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(30, 30, 60, 60));
    return image;
}

class WidgetContainer {
  public:
    WidgetContainer() {
        std::filesystem::create_directories(container());
        std::filesystem::create_directories(resources() / "signs");
        diskDrawing(false).save(
            QString::fromStdString((resources() / "signs" / "hello-1.png").string()));
        diskDrawing(true).save(
            QString::fromStdString((resources() / "signs" / "tea-2.png").string()));
        setenv("KORVALA_RESOURCES", resources().c_str(), 1);
        setenv("KORVALA_GROUP_CONTAINER", container().c_str(), 1);
    }

    std::filesystem::path container() const { return dir_ / "container"; }
    std::filesystem::path resources() const { return dir_ / "resources"; }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    void installDictionary() { installFixture(container()); }

    /// Stores a feed with one entry per (day, sign id, gloss, reason, caption).
    void storeFeed(std::vector<daily::DailyFeed::Day> days) {
        daily::PlanStore(container() / "Daily")
            .save(daily::DailyFeed(*platform::parseIso8601("2026-12-17T00:00:00Z"),
                                   mainDictionaryVersion, std::move(days)));
    }

    /// Runs `korvala-widgets` in this process with the container and the given arguments.
    CommandResult run(std::vector<std::string> arguments, const std::string& input = "") const {
        arguments.insert(arguments.begin(), {"--container", container().string()});
        std::istringstream in(input);
        std::ostringstream out, err;
        CommandResult result;
        result.status = widget::runWidgetsCommandLine(arguments, in, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    /// The same with a fixed clock and no network.
    nlohmann::json offline(const std::string& now, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--now", now, "--offline"});
        const CommandResult result = run(std::move(arguments));
        EXPECT_EQ(result.status, 0) << result.err;
        return result.json();
    }

    /// Replaces "$RES" in a golden text with the resource folder.
    std::string golden(std::string text) const {
        const std::string token = "$RES";
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at))
            text.replace(at, token.size(), resources().string());
        return text;
    }

  private:
    TempDir dir_{"korvala-widget"};
};

/// The feed entries of the fixture's three planned days, 18 to 20 December.
inline std::vector<daily::DailyFeed::Day> threePlannedDays() {
    return {
        {"2026-12-18", 1, "hello", "occasion", std::string("A greeting for the holidays")},
        {"2026-12-19", 2, "tea", "rotation", std::nullopt},
        {"2026-12-20", 7, "house", "news", std::string("Housing week")},
    };
}

}  // namespace korvala::testing
