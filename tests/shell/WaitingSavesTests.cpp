// Saves that wait for another program holding the store: the interface's own save returns at
// once and is made later, a sentence across the window says so while the wait lasts, and a
// quit asks, naming how many, before it gives any of them up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/rows/FavouriteButtonModel.hpp"
#include "korvala/ui/shell/WaitingSaves.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {
namespace {

using platform::sql::Database;
using platform::sql::OpenMode;
using namespace std::chrono_literals;

// Another program's connection holding the store's write lock until it lets go.
struct Holder {
    explicit Holder(const std::filesystem::path& file)
        : db(Database::open(file, OpenMode::readWrite)) {
        db->execute("BEGIN EXCLUSIVE");
    }
    ~Holder() { letGo(); }
    void letGo() {
        if (holding)
            db->execute("ROLLBACK");
        holding = false;
    }
    std::shared_ptr<Database> db;
    bool holding = true;
};

// Runs the event loop until `done`: how long that takes is the machine's business, and what
// never comes is the test's timeout.
bool processUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

QLabel* sentence(QMainWindow& window) {
    for (auto* label : window.findChildren<QLabel*>(QStringLiteral("banner"))) {
        if (label->text() == SavesWaitingNotice::text())
            return label;
    }
    return nullptr;
}

struct HeldStore {
    korvala::testing::TempDir dir;
    std::filesystem::path file = dir / "userdata.sqlite";
    std::shared_ptr<userdata::UserDataStore> store =
        std::make_shared<userdata::UserDataStore>(file);
    Holder holder{file};
};

TEST(WaitingSavesTest, TheSaveButtonGoesOnAtOnceAndTheSentenceLastsUntilTheSavesAreMade) {
    HeldStore held;
    QMainWindow window;
    window.show();
    auto* notice = new SavesWaitingNotice(held.store->waitingSaves(), window, 0ms);
    FavouriteButtonModel button(7, held.store.get());
    QSignalSpy tapped(&button, &FavouriteButtonModel::tapped);
    QSignalSpy failed(&button, &FavouriteButtonModel::failed);

    button.click();  // the interface's own save, on the main thread
    // It returned while the other program still holds the store, as done, not as failed.
    ASSERT_TRUE(held.holder.holding);
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_TRUE(tapped.front().front().toBool());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(held.store->isFavourite(7));
    EXPECT_EQ(held.store->waitingSaves().waiting(), 1u);

    ASSERT_TRUE(processUntil([&] { return notice->shown(); }));
    EXPECT_NE(sentence(window), nullptr);
    window.resize(900, 300);
    korvala::testing::saveScreen(window, "saves-waiting-for-another-program");

    held.holder.letGo();
    ASSERT_TRUE(processUntil([&] { return !notice->shown() && !sentence(window); }));
    EXPECT_EQ(held.store->waitingSaves().waiting(), 0u);
    auto reader = Database::open(held.file, OpenMode::readOnly);
    EXPECT_EQ(*reader->fetchValue("SELECT count(*) FROM \"FavouriteSign\" WHERE \"signID\" = 7")
                   ->integer(),
              1);
}

TEST(WaitingSavesTest, TheQuestionAtAQuitNamesHowManySavesWait) {
    struct Case {
        std::size_t waiting;
        const char* named;
    };
    for (const Case& c : {Case{1, "1 change "}, Case{2, "2 changes "}, Case{12, "12 changes "}}) {
        EXPECT_TRUE(quitWithWaitingSavesText(c.waiting).contains(QLatin1String(c.named)))
            << quitWithWaitingSavesText(c.waiting).toStdString();
    }
}

// Answers each question at the quit with `answer`, noting what it asked.
struct Answerer {
    QString answer;
    QStringList asked;
    QTimer timer;
    explicit Answerer(QString button) : answer(std::move(button)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() ||
                    box->objectName() != QLatin1String("waitingSavesQuestion"))
                    continue;
                for (auto* button : box->buttons()) {
                    if (button->text() == answer) {
                        asked << box->text();
                        button->click();
                        return;
                    }
                }
            }
        });
        timer.start(5);
    }
};

TEST(WaitingSavesTest, AQuitWhileSavesWaitTriesAWhileThenAsksAndQuitsWithoutThemOnlyWhenTold) {
    HeldStore held;
    held.store->toggleFavourite(7);
    held.store->recordView(7);
    Answerer quit(QStringLiteral("Quit Without Saving"));
    EXPECT_FALSE(finishWaitingSaves(held.store->waitingSaves(), nullptr, 20ms));
    ASSERT_EQ(quit.asked.size(), 1);
    EXPECT_TRUE(quit.asked.front().contains(QLatin1String("2 changes")))
        << quit.asked.front().toStdString();
    EXPECT_EQ(held.store->waitingSaves().waiting(), 2u);  // given up only by the store's end
}

TEST(WaitingSavesTest, WaitingLongerAtAQuitMakesTheSavesOnceTheOtherProgramLetsGo) {
    HeldStore held;
    held.store->toggleFavourite(7);
    Answerer wait(QStringLiteral("Wait Longer"));
    // The other program lets go once the learner has been asked.
    QTimer letGo;
    QObject::connect(&letGo, &QTimer::timeout, [&] {
        if (!wait.asked.isEmpty())
            held.holder.letGo();
    });
    letGo.start(5);
    EXPECT_TRUE(finishWaitingSaves(held.store->waitingSaves(), nullptr, 20ms));
    ASSERT_FALSE(wait.asked.isEmpty());
    EXPECT_TRUE(wait.asked.front().contains(QLatin1String("1 change ")))
        << wait.asked.front().toStdString();
    EXPECT_EQ(held.store->waitingSaves().waiting(), 0u);
    EXPECT_TRUE(held.store->isFavourite(7));
}

}  // namespace
}  // namespace korvala::ui
