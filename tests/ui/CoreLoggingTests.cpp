// The core's messages through Qt's logging: each category of the core is the Qt category of that
// name; its warnings are on and its routine lines off until the logging rules ask for them.
#include "korvala/ui/app/CoreLogging.hpp"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <mutex>
#include <vector>

#include "korvala/platform/Log.hpp"

namespace korvala::ui {
namespace {

struct Message {
    QtMsgType type;
    QString category;
    QString text;
};

std::mutex heardMutex;
std::vector<Message> heard;

void hear(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(heardMutex);
    heard.push_back({type, QString::fromUtf8(context.category), text});
}

// Installs the sink and a message handler that keeps what Qt would print; puts both back.
class CoreLogging : public ::testing::Test {
  protected:
    void SetUp() override {
        heard.clear();
        previousSink_ = platform::log::install({});
        installCoreLogging();
        previousHandler_ = qInstallMessageHandler(&hear);
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler_);
        QLoggingCategory::setFilterRules({});
        platform::log::install(std::move(previousSink_));
    }

  private:
    platform::log::Sink previousSink_;
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(CoreLogging, WarningsReachQtUnderTheirCategoryAndRoutineLinesWaitForTheRules) {
    platform::log::debug("korvala.sync", "a pass began");
    platform::log::info("korvala.sync", "nothing to import");
    platform::log::warning("korvala.sync", "a sync pass failed: the disk is full — ā");
    ASSERT_EQ(heard.size(), 1u) << "routine lines are off by default";
    EXPECT_EQ(heard[0].type, QtWarningMsg);
    EXPECT_EQ(heard[0].category, "korvala.sync");
    EXPECT_EQ(heard[0].text, QString::fromUtf8("a sync pass failed: the disk is full — ā"));

    QLoggingCategory::setFilterRules(
        QStringLiteral("korvala.sync.debug=true\nkorvala.video.warning=false"));
    heard.clear();
    platform::log::debug("korvala.sync", "a pass began");
    platform::log::info("korvala.sync", "nothing to import");
    platform::log::warning("korvala.video", "the clip could not be read");
    platform::log::debug("korvala.keying", "prepared");
    ASSERT_EQ(heard.size(), 1u) << "only what the rules turned on";
    EXPECT_EQ(heard[0].type, QtDebugMsg);
    EXPECT_EQ(heard[0].text, "a pass began");
}

}  // namespace
}  // namespace korvala::ui
