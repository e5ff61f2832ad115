// The desktop widget host: it shows every member once loaded, opens a widget's deep link, and
// runs the quiz button's reveal, after which only the quiz is drawn anew, with its words.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <functional>

#include "WidgetTestSupport.hpp"
#include "korvala/widget/HostWindow.hpp"

namespace korvala::testing {
namespace {

// Runs the event loop until `done` holds (or thirty seconds pass: a loaded machine under a
// sanitizer may take several to render them).
bool waitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

bool hasIntent(const widget::RenderedWidgetView* view) {
    const auto& rendered = view->rendered();
    return rendered && !rendered->hitMap.empty() &&
           rendered->hitMap.front().revealIntent.has_value();
}

// A host window on the fixture's three planned days at the evening of the 18th, every member
// shown; the links it opens are kept instead.
struct ShownWindow {
    ShownWindow() {
        fixture.installDictionary();
        fixture.storeFeed(threePlannedDays());
        window.setLinkOpener([this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        });
        window.show();
        window.start();
        shown = waitUntil([&] {
            return window.smallSignOfTheDay()->rendered() &&
                   window.mediumSignOfTheDay()->rendered() && window.quiz()->rendered() &&
                   window.control()->rendered();
        });
    }
    static widget::WidgetEnvironment environment() {
        widget::WidgetEnvironment e;
        e.clock = widget::WidgetEnvironment::fixedClock(*platform::parseIso8601(kEvening));
        return e;
    }

    WidgetContainer fixture;
    widget::HostWindow window{environment()};
    std::vector<std::string> opened;
    bool shown = false;
};

TEST(HostWindow, ShowsTheMembersOpensDeepLinksAndRunsTheReveal) {
    ShownWindow host;
    auto& window = host.window;
    auto& opened = host.opened;
    auto& fixture = host.fixture;
    ASSERT_TRUE(host.shown);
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

QString nameOf(QObject* object) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Name) : QString();
}

// What a screen reader finds: every card named from its entry, and the quiz's and the
// control's buttons as real buttons it can press.
TEST(HostWindow, TheAccessibleTreeNamesTodaysSignAndPressesTheButtons) {
    ShownWindow host;
    auto& window = host.window;
    auto& opened = host.opened;
    ASSERT_TRUE(host.shown);

    for (auto* card : {window.smallSignOfTheDay(), window.mediumSignOfTheDay()}) {
        EXPECT_EQ(nameOf(card), "Sign of the Day: hello (kia ora). A greeting for the holidays");
        EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    }
    EXPECT_EQ(nameOf(window.quiz()), "Name the Sign: the word is hidden");

    ASSERT_EQ(window.control()->buttons().size(), 1u);
    QAccessibleInterface* control =
        QAccessible::queryAccessibleInterface(window.control()->buttons()[0]);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), QAccessible::Button);
    EXPECT_EQ(control->text(QAccessible::Name), "hello");
    EXPECT_TRUE(control->state().focusable);
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{"korvala://sign/1"}));

    // A card without a button of its own opens its link from the keyboard.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(window.mediumSignOfTheDay(), &enter);
    EXPECT_EQ(opened.size(), 2u);

    ASSERT_EQ(window.quiz()->buttons().size(), 1u);
    QAccessibleInterface* show = QAccessible::queryAccessibleInterface(window.quiz()->buttons()[0]);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->role(), QAccessible::Button);
    EXPECT_EQ(show->text(QAccessible::Name), "Show the word");
    EXPECT_TRUE(show->state().focusable);
    show->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !hasIntent(window.quiz()); }));
    EXPECT_EQ(nameOf(window.quiz()), "Name the Sign: hello (kia ora)");
    EXPECT_TRUE(window.quiz()->buttons().empty()) << "no button once the word shows";
    EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace korvala::testing
