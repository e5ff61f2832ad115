// The desktop widget host: it shows every member once loaded, opens a widget's deep link, and
// runs the quiz button's reveal, after which only the quiz is drawn anew, with its words.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "WidgetTestSupport.hpp"
#include "korvala/widget/HostWindow.hpp"

namespace korvala::testing {
namespace {

// Runs the event loop until `done` holds (or five seconds pass).
bool waitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

bool hasIntent(const widget::RenderedWidgetView* view) {
    const auto& rendered = view->rendered();
    return rendered && !rendered->hitMap.empty() &&
           rendered->hitMap.front().revealIntent.has_value();
}

TEST(HostWindow, ShowsTheMembersOpensDeepLinksAndRunsTheReveal) {
    WidgetContainer fixture;
    fixture.installDictionary();
    fixture.storeFeed(threePlannedDays());
    widget::WidgetEnvironment environment;
    environment.clock = widget::WidgetEnvironment::fixedClock(*platform::parseIso8601(kEvening));
    widget::HostWindow window(environment);
    std::vector<std::string> opened;
    window.setLinkOpener([&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });
    window.start();
    ASSERT_TRUE(waitUntil([&] {
        return window.smallSignOfTheDay()->rendered() && window.mediumSignOfTheDay()->rendered() &&
               window.quiz()->rendered() && window.control()->rendered();
    }));
    EXPECT_EQ(window.smallSignOfTheDay()->rendered()->size, QSizeF(170, 170));
    EXPECT_EQ(window.mediumSignOfTheDay()->rendered()->size, QSizeF(364, 170));

    window.mediumSignOfTheDay()->click({200, 80});
    window.control()->click({20, 20});
    EXPECT_EQ(opened, (std::vector<std::string>{"korvala://sign/1", "korvala://sign/1"}));

    ASSERT_TRUE(hasIntent(window.quiz()));
    const qint64 before = window.smallSignOfTheDay()->rendered()->image.cacheKey();
    const QRectF button = window.quiz()->rendered()->hitMap.front().rect;
    window.quiz()->click(button.center());
    ASSERT_TRUE(waitUntil([&] { return !hasIntent(window.quiz()); }));
    EXPECT_EQ(opened.size(), 2u) << "the button runs its intent, not the widget's link";
    EXPECT_EQ(window.smallSignOfTheDay()->rendered()->image.cacheKey(), before)
        << "the Sign of the Day is not reloaded";
    const auto stored =
        nlohmann::json::parse(platform::files::readFile(fixture.container() / "defaults.json"));
    EXPECT_EQ(stored["quiz.revealedDay"], "2026-12-18");
}

}  // namespace
}  // namespace korvala::testing
