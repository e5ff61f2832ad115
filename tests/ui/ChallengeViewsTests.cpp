// The small practice and challenge views: the attempt memory, the hands of a score, the score
// card, the direction picker and the practice summary. Views are saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "MachineZone.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/practice/ChallengeAttemptMemory.hpp"
#include "korvala/ui/practice/ChallengeScoreCard.hpp"
#include "korvala/ui/practice/DirectionPicker.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/practice/PracticeSummaryView.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Memory = ui::ChallengeAttemptMemory;
using practice::PracticeDirection;

namespace {

// MARK: - Attempt memory

TEST(ChallengeAttemptMemory, KeepsOneCompactEntryForItsOwnDayOnly) {
    auto defaults = std::make_shared<platform::MemoryDefaults>();
    const Memory memory(defaults);
    EXPECT_EQ(memory.entry("2026-03-05"), std::nullopt);  // nothing stored

    memory.save({"2026-03-05", "the cat sleeps", std::string("Close: a cat is sleeping.")});
    EXPECT_EQ(
        defaults->string(Memory::attemptKey),
        R"({"day":"2026-03-05","attempt":"the cat sleeps","comment":"Close: a cat is sleeping."})");
    EXPECT_EQ(memory.entry("2026-03-05"),
              (Memory::Entry{"2026-03-05", "the cat sleeps", "Close: a cat is sleeping."}));
    for (const char* other : {"2026-03-06", " 2026-03-05", "2026-3-05"})
        EXPECT_EQ(memory.entry(other), std::nullopt) << other;
    EXPECT_TRUE(defaults->value(Memory::attemptKey).has_value());  // the stale entry stays

    memory.save({"2026-03-06", "hello", std::nullopt});
    EXPECT_EQ(defaults->string(Memory::attemptKey), R"({"day":"2026-03-06","attempt":"hello"})");
    EXPECT_EQ(memory.entry("2026-03-06"), (Memory::Entry{"2026-03-06", "hello", std::nullopt}));
    EXPECT_EQ(memory.entry("2026-03-05"), std::nullopt);
}

TEST(ChallengeAttemptMemory, DamagedValuesReadAsNoEntry) {
    struct Row {
        nlohmann::json stored;
        bool reads;
    };
    for (const Row& row : {
             Row{R"({"attempt":"a","day":"2026-03-05","extra":1})", true},
             Row{R"({"day":"2026-03-05","attempt":"a","comment":null})", true},
             Row{R"({"day":"2026-03-05"})", false},
             Row{R"({"day":5,"attempt":"a"})", false},
             Row{R"({"day":"2026-03-05","attempt":7})", false},
             Row{R"({"day":"2026-03-05","attempt":"a","comment":3})", false},
             Row{R"(["2026-03-05","a"])", false},
             Row{"not json", false},
             Row{"", false},
             Row{nlohmann::json::object({{"day", "2026-03-05"}, {"attempt", "a"}}), false},
         }) {
        auto defaults = std::make_shared<platform::MemoryDefaults>();
        defaults->set(Memory::attemptKey, row.stored);
        EXPECT_EQ(Memory(defaults).entry("2026-03-05").has_value(), row.reads) << row.stored;
        EXPECT_EQ(defaults->value(Memory::attemptKey), row.stored);  // left in place
    }
}

TEST(ChallengeAttemptMemory, AnEntryThatCannotBeEncodedWritesNothing) {
    auto defaults = std::make_shared<platform::MemoryDefaults>();
    const Memory memory(defaults);
    memory.save({"2026-03-05", "kept", std::nullopt});
    memory.save({"2026-03-06", std::string("bad \xff text"), std::nullopt});
    EXPECT_EQ(memory.entry("2026-03-05"), (Memory::Entry{"2026-03-05", "kept", std::nullopt}));
}

TEST(ChallengeAttemptMemory, HintDayMatchesExactly) {
    auto defaults = std::make_shared<platform::MemoryDefaults>();
    const Memory memory(defaults);
    EXPECT_FALSE(memory.usedHint("2026-03-05"));
    defaults->set(Memory::hintDayKey, "2026-03-04");
    EXPECT_FALSE(memory.usedHint("2026-03-05"));  // yesterday's hint
    defaults->set(Memory::hintDayKey, "2026-03-05");
    EXPECT_TRUE(memory.usedHint("2026-03-05"));
    EXPECT_FALSE(memory.usedHint("2026-03-05 "));
}

// MARK: - Hands

TEST(HandRating, CountsAndWordsForEveryKindOfValue) {
    struct Row {
        double value;
        int hands;
        const char* english;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Row& row :
         {Row{0, 0, "0 out of 5"}, Row{-2, 0, "-2 out of 5"}, Row{1, 1, "1 out of 5"},
          Row{4.0, 4, "4 out of 5"}, Row{2.5, 3, "2.5 out of 5"}, Row{3.49, 3, "3.5 out of 5"},
          Row{-2.5, 0, "-2.5 out of 5"}, Row{7, 5, "7 out of 5"}, Row{nan, 0, "0 out of 5"},
          Row{inf, 0, "0 out of 5"}, Row{-inf, 0, "0 out of 5"}, Row{1e300, 0, "0 out of 5"}}) {
        EXPECT_EQ(ui::handCount(row.value), row.hands) << row.value;
        EXPECT_EQ(ui::outOfFiveText(row.value, "en_NZ"), QString::fromUtf8(row.english))
            << row.value;
    }
}

TEST(HandRating, OneDecimalInEnglishAndGerman) {
    struct Row {
        double value;
        const char* locale;
        const char* text;
    };
    for (const Row& row :
         {Row{4, "en_NZ", "4.0"}, Row{3.66, "en_NZ", "3.7"}, Row{5, "en_GB", "5.0"},
          Row{3.66, "de_DE", "3,7"}, Row{4, "de_DE", "4,0"}, Row{1234.5, "en_NZ", "1,234.5"}}) {
        EXPECT_EQ(ui::oneDecimalText(row.value, row.locale), QString::fromUtf8(row.text))
            << row.value << " " << row.locale;
    }
    EXPECT_EQ(ui::outOfFiveText(2.5, "de_DE"), QStringLiteral("2,5 out of 5"));
}

TEST(HandRatingView, RevealsOneHandAtATimeOnTheVirtualClock) {
    ui::ManualExecutor clock;
    ui::HandRatingView view(clock, 4, ui::systemFont(ui::TextStyle::largeTitle), true);
    EXPECT_EQ(view.shownCount(), 0);  // all five start as missed
    view.show();
    EXPECT_EQ(view.shownCount(), 0);
    clock.advance(249ms);
    EXPECT_EQ(view.shownCount(), 0);
    clock.advance(1ms);
    EXPECT_EQ(view.filled(), 1);
    std::vector<int> seen{1};
    for (int i = 0; i < 4; ++i) {
        clock.advance(110ms);
        seen.push_back(view.shownCount());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 4}));
    EXPECT_EQ(view.filled(), std::nullopt);  // finished: the full count stays
    EXPECT_EQ(clock.scheduledTimers(), 0u);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("4 out of 5"));

    // A value of the same rounded count does not restart; another count does.
    view.setValue(4.3);
    EXPECT_EQ(clock.scheduledTimers(), 0u);
    view.setValue(2);
    EXPECT_EQ(view.shownCount(), 2);
    EXPECT_EQ(clock.scheduledTimers(), 1u);
    clock.advance(250ms);
    EXPECT_EQ(view.shownCount(), 1);
    view.hide();  // cancelled: the full count at once
    EXPECT_EQ(view.filled(), std::nullopt);
    EXPECT_EQ(view.shownCount(), 2);
    EXPECT_EQ(clock.scheduledTimers(), 0u);
}

TEST(HandRatingView, ShowsTheFullCountAtOnceWithoutAReveal) {
    struct Row {
        double value;
        bool reveals;
        bool reduceMotion;
        int shown;
    };
    for (const Row& row : {Row{3, false, false, 3}, Row{3, true, true, 3}, Row{0, true, false, 0},
                           Row{7, false, false, 5}}) {
        ui::ManualExecutor clock;
        ui::HandRatingView view(clock, row.value, ui::systemFont(ui::TextStyle::title),
                                row.reveals);
        view.setReduceMotion(row.reduceMotion);
        view.show();
        EXPECT_EQ(view.shownCount(), row.shown) << row.value;
        EXPECT_EQ(view.filled(), std::nullopt);
        EXPECT_EQ(clock.scheduledTimers(), 0u);
    }
}

TEST(HandRatingPicker, EarnsHandsUpToTheChoiceAndNeverClears) {
    ui::HandRatingPicker picker;
    picker.show();
    QSignalSpy chosen(&picker, &ui::HandRatingPicker::ratingChosen);
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("How close were you?"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(picker.buttons()[static_cast<std::size_t>(i)]->isChecked());
        EXPECT_EQ(picker.buttons()[static_cast<std::size_t>(i)]->accessibleName(),
                  QStringLiteral("%1 out of 5").arg(i + 1));
        EXPECT_GE(picker.buttons()[static_cast<std::size_t>(i)]->width(), 28);
    }
    EXPECT_FALSE(kt::saveScreen(picker, "hand-rating-picker-unrated").isEmpty());
    QTest::mouseClick(picker.buttons()[2], Qt::LeftButton);
    EXPECT_EQ(picker.rating(), 3);
    QTest::mouseClick(picker.buttons()[2], Qt::LeftButton);  // the same again
    EXPECT_EQ(picker.rating(), 3);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(picker.buttons()[static_cast<std::size_t>(i)]->isChecked(), i == 2);
    EXPECT_FALSE(kt::saveScreen(picker, "hand-rating-picker").isEmpty());
}

// What a learner sees of one hand of the picker: the colour at the circle's edge and inside it,
// beside the glyph, and the ground outside; each the least readable of the four sides.
struct PaintedHand {
    QColor edge;
    QColor inside;
    QColor ground;
    QColor ringRoom;  // where the focus ring goes
};

PaintedHand paintedHand(QWidget& picker, QAbstractButton& button) {
    const QImage image = picker.grab().toImage();
    const QPoint at = button.mapTo(&picker, QPoint());
    const int side = button.width();
    const int mid = side / 2;
    auto pixel = [&](int x, int y) { return image.pixelColor(at + QPoint(x, y)); };
    return {pixel(mid, 3), pixel(mid, 6), pixel(0, 0), pixel(mid, 1)};
}

TEST(HandRatingPicker, HandsStandApartFromTheGroundAndEachOtherInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget window;
        window.setPalette(dark ? kt::darkPalette() : QPalette(QColor(239, 239, 239)));
        auto* picker = new ui::HandRatingPicker(&window);
        picker->setRating(2);
        window.resize(picker->sizeHint());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const auto& buttons = picker->buttons();
        const PaintedHand earned = paintedHand(window, *buttons[0]);
        const PaintedHand missed = paintedHand(window, *buttons[4]);
        EXPECT_GE(ui::contrastRatio(earned.edge, earned.ground), 3.0)
            << earned.edge.name().toStdString();
        EXPECT_GE(ui::contrastRatio(missed.edge, missed.ground), 3.0)
            << missed.edge.name().toStdString();
        EXPECT_GE(ui::contrastRatio(earned.inside, missed.inside), 3.0)
            << earned.inside.name().toStdString() << " against "
            << missed.inside.name().toStdString();
        EXPECT_EQ(ui::handLook(window.palette(), true).fill, earned.inside);

        // The hands at the title 2 size, over circles that fit them.
        for (QAbstractButton* button : buttons)
            for (const auto* hand : button->findChildren<QWidget*>()) {
                EXPECT_EQ(hand->font().pointSizeF(), ui::pointSize(ui::TextStyle::title2));
                EXPECT_TRUE(QRect(6, 6, button->width() - 12, button->height() - 12)
                                .contains(hand->geometry()));
            }

        // A ring shows which hand has the keyboard; the arrows move it without picking.
        EXPECT_LT(ui::contrastRatio(missed.ringRoom, missed.ground), 1.1);
        buttons[3]->setFocus(Qt::TabFocusReason);
        EXPECT_GE(ui::contrastRatio(paintedHand(window, *buttons[3]).ringRoom, missed.ground), 3.0);
        EXPECT_FALSE(kt::saveScreen(window, dark ? "hand-rating-picker-focused-dark"
                                                 : "hand-rating-picker-focused")
                         .isEmpty());
        struct Press {
            Qt::Key key;
            int focused;
        };
        for (const Press& press :
             {Press{Qt::Key_Right, 4}, Press{Qt::Key_Right, 4}, Press{Qt::Key_Left, 3},
              Press{Qt::Key_Home, 0}, Press{Qt::Key_Left, 0}, Press{Qt::Key_End, 4},
              Press{Qt::Key_Up, 3}, Press{Qt::Key_Down, 4}}) {
            QTest::keyClick(QApplication::focusWidget(), press.key);
            EXPECT_TRUE(buttons[static_cast<std::size_t>(press.focused)]->hasFocus())
                << "after key " << press.key;
        }
        EXPECT_EQ(picker->rating(), 2);
        QTest::keyClick(buttons[4], Qt::Key_Space);
        EXPECT_EQ(picker->rating(), 5);
    }
}

// The hands still to be pressed: each fist stands 3:1 from its circle and from the ground, and
// the two ends say what they mean without a pointer over them.
TEST(HandRatingPicker, UnratedHandsReadAndTheEndsSayWhatTheyMeanInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget window;
        window.setPalette(dark ? kt::darkPalette() : QPalette(QColor(239, 239, 239)));
        auto* picker = new ui::HandRatingPicker(&window);
        window.resize(picker->sizeHint());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const QColor ground = window.palette().color(QPalette::Window);
        const QColor disc = ui::handLook(window.palette(), false).fill;
        for (QAbstractButton* button : picker->buttons()) {
            // The fist: of what is drawn well inside the circle's edge, the colour furthest from
            // its fill.
            const QRect box(button->mapTo(&window, QPoint()), button->size());
            const QPointF centre = QRectF(box).center();
            const double radius = box.width() / 2.0 - 8;
            QColor fist = disc;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (const QColor c = image.pixelColor(x, y);
                        std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) < radius &&
                        ui::contrastRatio(c, disc) > ui::contrastRatio(fist, disc))
                        fist = c;
            EXPECT_GE(ui::contrastRatio(fist, disc), ui::minimumNonTextContrast)
                << button->accessibleName().toStdString() << ": " << fist.name().toStdString()
                << " on " << disc.name().toStdString();
            EXPECT_GE(ui::contrastRatio(fist, ground), ui::minimumNonTextContrast)
                << button->accessibleName().toStdString();
        }
        const auto& hands = picker->buttons();
        QLabel* low = picker->lowCaption();
        QLabel* high = picker->highCaption();
        ASSERT_TRUE(low->isVisible() && high->isVisible());
        EXPECT_EQ(low->text(), QStringLiteral("not close"));
        EXPECT_EQ(high->text(), QStringLiteral("very close"));
        EXPECT_EQ(hands.front()->accessibleDescription(), low->text());
        EXPECT_EQ(hands.back()->accessibleDescription(), high->text());
        // Under the first and the last hand, in a text that reads.
        EXPECT_GE(low->y(), hands.front()->geometry().bottom());
        EXPECT_LE(low->x(), hands.front()->geometry().center().x());
        EXPECT_GE(high->geometry().right(), hands.back()->geometry().center().x());
        EXPECT_LE(high->geometry().right(), hands.back()->geometry().right() + 1);
        for (const QLabel* caption : {low, high})
            EXPECT_GE(ui::contrastRatio(caption->palette().color(QPalette::WindowText), ground),
                      ui::minimumTextContrast);
        EXPECT_FALSE(
            kt::saveScreen(window, dark ? "hand-rating-unrated-dark" : "hand-rating-unrated-light")
                .isEmpty());
    }
}

TEST(HandRatingPicker, EachHandSaysItsScoreAsItsTooltip) {
    ui::HandRatingPicker picker;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(picker.buttons()[static_cast<std::size_t>(i)]->toolTip(),
                  QStringLiteral("%1 out of 5").arg(i + 1));
}

TEST(HandRatingView, SavedToTheTour) {
    ui::ManualExecutor clock;
    ui::HandRatingView view(clock, 3, ui::systemFont(ui::TextStyle::title), false);
    view.show();
    EXPECT_FALSE(kt::saveScreen(view, "hand-rating-3").isEmpty());
}

// MARK: - Score card

TEST(ChallengeScoreCard, DayLabelNamesTheNewZealandDayWhereverTheComputerIs) {
    const kt::MachineZone london(std::string("Europe/London"));
    struct Row {
        std::optional<std::string> day;
        const char* locale;
        std::optional<QString> label;
    };
    for (const Row& row :
         {Row{"2026-03-05", "en_NZ", QStringLiteral("5 MARCH")},
          Row{"2026-03-05", "en_GB", QStringLiteral("5 MARCH")},
          Row{"2026-12-31", "en_NZ", QStringLiteral("31 DECEMBER")},
          Row{"2026-03-05", "de_DE", QStringLiteral("5. MÄRZ")},
          Row{std::nullopt, "en_NZ", std::nullopt}, Row{"5 March", "en_NZ", std::nullopt},
          Row{"2026-13-40", "en_NZ", std::nullopt}}) {
        EXPECT_EQ(ui::challengeDayLabel(row.day, row.locale), row.label)
            << row.day.value_or("none") << " " << row.locale;
    }
}

TEST(ChallengeScoreCard, ShowsOnlyTheLinesItHas) {
    ui::ManualExecutor clock;
    const kt::MachineZone london(std::string("Europe/London"));
    ui::ChallengeScoreCard full(clock, 4, "2026-03-05", QStringLiteral("Nearly: the cat sleeps."));
    full.setColourScheme(ui::ColourScheme::light);
    full.resize(360, full.sizeHint().height());
    full.show();
    EXPECT_TRUE(full.dayLabel()->isVisible());
    EXPECT_EQ(full.scoreLabel()->text(), QStringLiteral("4 out of 5"));
    EXPECT_TRUE(full.commentLabel()->isVisible());
    EXPECT_EQ(full.commentLabel()->text(), QStringLiteral("Nearly: the cat sleeps."));
    EXPECT_EQ(full.hands()->shownCount(), 0);  // the hands fill in after a quarter second
    clock.advance(1s);
    EXPECT_EQ(full.hands()->shownCount(), 4);
    EXPECT_TRUE(full.accessibleName().contains(QStringLiteral("4 out of 5")));
    EXPECT_EQ(full.backgroundColour(), ui::Design::accentPale());
    EXPECT_EQ(full.textColour(), QColor(Qt::black));
    EXPECT_FALSE(kt::saveScreen(full, "challenge-score-card").isEmpty());
    full.setColourScheme(ui::ColourScheme::dark);
    EXPECT_EQ(full.backgroundColour(), ui::Design::accentDeep());
    EXPECT_EQ(full.textColour(), QColor(Qt::white));
    EXPECT_NEAR(full.borderColour().alphaF(), 0.3, 0.001);
    EXPECT_FALSE(kt::saveScreen(full, "challenge-score-card-dark").isEmpty());

    for (const auto& day : {std::optional<std::string>(), std::optional<std::string>("soon")}) {
        ui::ChallengeScoreCard bare(clock, 6, day, std::nullopt);
        bare.setColourScheme(ui::ColourScheme::light);
        bare.resize(360, bare.sizeHint().height());
        bare.show();
        EXPECT_FALSE(bare.dayLabel()->isVisible());
        EXPECT_FALSE(bare.commentLabel()->isVisible());
        clock.advance(2s);
        EXPECT_EQ(bare.hands()->shownCount(), 5);
    }
}

TEST(ChallengeScoreCard, WithoutACommentEndsWithTheScore) {
    ui::ManualExecutor clock;
    ui::ChallengeScoreCard card(clock, 3, "2026-03-05", std::nullopt);
    card.setColourScheme(ui::ColourScheme::light);
    card.resize(360, card.sizeHint().height());
    card.show();
    clock.advance(1s);
    EXPECT_FALSE(card.commentLabel()->isVisible());
    EXPECT_EQ(card.hands()->shownCount(), 3);
    EXPECT_GT(card.height() - card.scoreLabel()->geometry().bottom(), 0);
    EXPECT_FALSE(kt::saveScreen(card, "challenge-score-card-no-comment").isEmpty());
}

// MARK: - Direction picker

TEST(DirectionPicker, ChoosesByCardAndDimsRecordingWhenImpossible) {
    ui::DirectionPicker picker(PracticeDirection::nzslToEnglish, false, false);
    picker.resize(420, picker.sizeHint().height());
    picker.show();
    QSignalSpy chosen(&picker, &ui::DirectionPicker::directionChosen);
    auto* watch = picker.card(PracticeDirection::nzslToEnglish);
    auto* sign = picker.card(PracticeDirection::englishToNZSL);
    EXPECT_EQ(picker.cards()[0], watch);
    EXPECT_EQ(watch->titleLabel()->text(), QStringLiteral("NZSL to English"));
    EXPECT_EQ(sign->descriptionLabel()->text(),
              QStringLiteral("Read a sentence, sign it yourself, then compare yourself against "
                             "the dictionary's own signer."));
    EXPECT_TRUE(watch->isSelected());
    EXPECT_FALSE(sign->isEnabled());
    EXPECT_DOUBLE_EQ(sign->drawnOpacity(), 0.4);
    EXPECT_DOUBLE_EQ(watch->drawnOpacity(), 1.0);
    EXPECT_FALSE(kt::saveScreen(picker, "direction-picker-no-camera").isEmpty());

    QTest::mouseClick(sign, Qt::LeftButton);  // disabled: nothing
    EXPECT_EQ(picker.direction(), PracticeDirection::nzslToEnglish);
    EXPECT_EQ(chosen.size(), 0);
    QTest::mouseClick(watch, Qt::LeftButton, {}, QPoint(watch->width() - 4, watch->height() - 4));
    EXPECT_EQ(chosen.size(), 1);  // the same direction again, from an empty corner
    EXPECT_TRUE(watch->isSelected());

    picker.setCanRecord(true);
    QTest::mouseClick(sign, Qt::LeftButton);
    EXPECT_EQ(picker.direction(), PracticeDirection::englishToNZSL);
    EXPECT_TRUE(sign->isSelected());
    EXPECT_FALSE(watch->isSelected());
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[1][0].value<PracticeDirection>(), PracticeDirection::englishToNZSL);

    // Selected while recording becomes impossible: still marked, but dimmed and disabled.
    picker.setCanRecord(false);
    EXPECT_TRUE(sign->isSelected());
    EXPECT_FALSE(sign->isEnabled());
}

TEST(DirectionPicker, SideBySideCardsShareOneRowAndOneHeight) {
    ui::DirectionPicker picker(PracticeDirection::nzslToEnglish, true, true);
    picker.resize(640, 260);
    picker.show();
    QCoreApplication::processEvents();
    auto* first = picker.cards()[0];
    auto* second = picker.cards()[1];
    EXPECT_EQ(first->y(), second->y());
    EXPECT_LT(first->x() + first->width(), second->x());
    EXPECT_EQ(first->height(), second->height());
    EXPECT_FALSE(kt::saveScreen(picker, "direction-picker-side-by-side").isEmpty());

    picker.setSideBySide(false);
    picker.resize(420, picker.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.cards()[0], first);  // the same cards, rearranged
    EXPECT_LT(first->y() + first->height(), second->y());
    EXPECT_EQ(first->width(), picker.width());
    EXPECT_EQ(second->width(), picker.width());
    EXPECT_FALSE(kt::saveScreen(picker, "direction-picker").isEmpty());
}

// MARK: - Practice summary

TEST(PracticeSummaryView, TilesFollowTheSummary) {
    struct Row {
        userdata::PracticeSummary summary;
        const char* locale;
        std::vector<ui::SummaryTile> tiles;
    };
    const auto tile = [](const char* number, const char* label) {
        return ui::SummaryTile{QString::fromUtf8(number), QString::fromUtf8(label)};
    };
    for (const Row& row : {
             Row{userdata::PracticeSummary::none(), "en_NZ", {}},
             Row{{3, 0, 4, std::nullopt, std::nullopt},
                 "en_NZ",
                 {tile("0", "Day streak"), tile("3", "Sentences")}},
             Row{{1234, 12, 12, 3.66, std::nullopt},
                 "en_NZ",
                 {tile("12", "Day streak"), tile("1,234", "Sentences"), tile("3.7", "Average")}},
             Row{{1234, 2, 5, 5.0, std::nullopt},
                 "de_DE",
                 {tile("2", "Day streak"), tile("1.234", "Sentences"), tile("5,0", "Average")}},
         }) {
        EXPECT_EQ(ui::summaryTiles(row.summary, row.locale), row.tiles);
    }
}

TEST(PracticeSummaryView, EmptyTakesNoSpace) {
    ui::PracticeSummaryView view(userdata::PracticeSummary::none());
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(view.tileWidgets().empty());
    view.setSummary({20, 3, 5, 4.25, std::nullopt});
    ASSERT_EQ(view.tileWidgets().size(), 3u);
    EXPECT_GT(view.sizeHint().height(), 0);
    view.show();
    EXPECT_FALSE(kt::saveScreen(view, "practice-summary").isEmpty());
}

}  // namespace
