/*
 * Checks how example sentences are shown: as chips that open signs, as rows in search results, and
 * as glosses fetched for one example. The widgets are mostly never shown, so tests size them,
 * activate layouts and run queued work by hand before reading positions or contents. Colours are
 * read from the widgets' palettes and compared with the scheme's colours and a least contrast. The
 * last test reads the desktop entry from the source tree and feeds its arguments to the parser
 * that must understand them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include "DictionaryFixtures.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/ui/commands/InstanceChannel.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/rows/ExampleGlosses.hpp"
#include "korvala/ui/rows/ExampleResultRow.hpp"
#include "korvala/ui/rows/GlossChips.hpp"

using namespace korvala;
using namespace korvala::ui;

TEST(GlossChips, SignWordsOpenTheirSignAndOtherWordsAreQuiet) {
    Router router(false);
    GlossChips chips({data::ExampleToken::reference("I", 1), data::ExampleToken::text("like"),
                      data::ExampleToken::reference("tea", 2)},
                     &router, 9, 7);
    // Fatal, because the indexes 0 to 2 below rely on there being one chip for each token.
    ASSERT_EQ(chips.chips().size(), 3U);
    // The cast doubles as a type check: a token that refers to a sign must be a button, while a
    // plain word must be a label that cannot be pressed.
    auto* one = qobject_cast<QPushButton*>(chips.chips()[0]);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->accessibleName(), "I, open this sign");
    // Takes the larger of hint and minimum, as a layout would: a hint of 20 with a minimum of 28
    // gives 28. The height is held to the minimum alone.
    EXPECT_GE(one->minimumSizeHint().expandedTo(one->minimumSize()).width(), 28);
    EXPECT_GE(one->minimumSize().height(), 28);
    auto* word = qobject_cast<QLabel*>(chips.chips()[1]);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->accessibleName(), "like, not in the dictionary");
    one->click();
    // click() runs its handlers before it returns, so the history can be read at once.
    EXPECT_EQ(router.mac().history().current, 1);
    qobject_cast<QPushButton*>(chips.chips()[2])->click();
    EXPECT_EQ(router.mac().history().current, 2);

    // Narrow enough, the chips wrap onto further lines in token order.
    chips.resize(70, chips.heightForWidth(70));
    // The widget is not shown, so the layout is run by hand; otherwise the chips would still be at
    // their old places.
    chips.layout()->activate();
    EXPECT_LT(chips.chips()[0]->y(), chips.chips()[2]->y());
    chips.resize(400, chips.heightForWidth(400));
    chips.layout()->activate();
    EXPECT_GE(one->width(), 28);  // a one-letter chip keeps its least size
    EXPECT_GE(one->height(), 28);
    EXPECT_FALSE(korvala::testing::saveScreen(chips, "gloss-chips").isEmpty());
}

// Reads the window colour the widget has resolved, including what it inherits from its parent, so
// it follows a palette set further up.
QColor ground_(const QWidget& widget) {
    return widget.palette().color(QPalette::Window);
}

// Starts dark and then turns light with the same widgets, so colours fixed when the chips were
// made would fail the second check.
TEST(GlossChips, EveryTextTakesItsColourFromThePalette) {
    Router router(false);
    QWidget ground;
    ground.setAutoFillBackground(true);
    ground.setPalette(korvala::testing::darkPalette());
    auto* column = new QVBoxLayout(&ground);
    // Made without a parent and then laid out, as a sign page adds its example rows.
    auto* chips = new GlossChips({data::ExampleToken::reference("tea", 2),
                                  data::ExampleToken::text("is"), data::ExampleToken::text("hot")},
                                 &router, 9, 7);
    column->addWidget(chips);
    auto* sign = qobject_cast<QPushButton*>(chips->chips()[0]);
    auto* word = qobject_cast<QLabel*>(chips->chips()[1]);
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(word, nullptr);
    // The word keeps the scheme's secondary colour as far as it reads; the chip keeps the
    // desktop's accent, darkened or lightened until it reads on its tinted ground.
    auto check = [&](ColourScheme scheme, const char* ground) {
        // Polishing can change the palette, so it has to happen before any colour is read from the
        // button.
        sign->ensurePolished();
        const QColor wordInk = word->palette().color(QPalette::WindowText);
        EXPECT_EQ(wordInk, schemeTextOn(secondaryTextColour(scheme), word->palette())) << ground;
        EXPECT_GE(contrastRatio(wordInk, ground_(*chips)), minimumTextContrast) << ground;
        const QColor accent = chips->palette().color(QPalette::Highlight);
        // The chip's ground is the accent at 12 percent over the window. It is flattened to an
        // opaque colour before the contrast is taken; by ordinary blending, a channel of 200 over
        // 50 gives 0.12 * 200 + 0.88 * 50 = 68.
        QColor tint = accent;
        tint.setAlphaF(0.12F);
        const QColor chipInk = sign->palette().color(QPalette::ButtonText);
        EXPECT_GE(contrastRatio(chipInk, composited(tint, ground_(*chips))), minimumTextContrast)
            << ground;
        // The ink may differ from the accent in lightness but must stay the same colour to the
        // eye; six degrees of hue leave room for rounding.
        EXPECT_NEAR(chipInk.hsvHue(), accent.hsvHue(), 6) << ground;
    };
    check(ColourScheme::dark, "dark");
    ground.resize(260, ground.sizeHint().height());
    EXPECT_FALSE(korvala::testing::saveScreen(ground, "gloss-chips-dark").isEmpty());

    // The desktop switching back to light takes the chips with it.
    ground.setPalette(QPalette(QColor(246, 245, 244)));
    // No events are run first, because setPalette passes the change on to child widgets before it
    // returns.
    check(ColourScheme::light, "light");
}

TEST(ExampleResultRow, ShowsOnlyTheLinesItHas) {
    data::SignExample example;
    example.tokens = {data::ExampleToken::reference("tea", 2), data::ExampleToken::text("hot")};
    // With neither a translation nor a gloss the two labels are not made at all, so callers must
    // expect null from their getters.
    ExampleResultRow bare(example, std::nullopt);
    EXPECT_EQ(bare.translationLabel(), nullptr);
    EXPECT_EQ(bare.glossLabel(), nullptr);
    // The tokens are joined with a space and put in capitals: "tea" and "hot" give "TEA HOT".
    EXPECT_EQ(bare.sentenceLabel()->text(), "TEA HOT");
    EXPECT_EQ(bare.accessibleName(), "TEA HOT");

    example.translation = "Hot tea.";
    ExampleResultRow full(example, std::string("tea"));
    EXPECT_EQ(full.translationLabel()->text(), "Hot tea.");
    EXPECT_EQ(full.glossLabel()->text(), "in tea");
    // The spoken name joins the lines from top to bottom with a comma and a space, and keeps the
    // translation's own full stop, hence "tea.,".
    EXPECT_EQ(full.accessibleName(), "Hot tea., TEA HOT, in tea");
    full.resize(320, full.sizeHint().height());
    EXPECT_FALSE(korvala::testing::saveScreen(full, "example-result-row").isEmpty());

    // A separate copy, so the two comparisons below show that results are equal by content.
    // Changing only the gloss for sign 2 is enough to make them differ.
    data::SignExample other = example;
    EXPECT_NE((SentenceResults{{example}, {{2, "tea"}}}),
              (SentenceResults{{other}, {{2, "green tea"}}}));
    EXPECT_EQ((SentenceResults{{example}, {{2, "tea"}}}), (SentenceResults{{other}, {{2, "tea"}}}));
}

TEST(ExampleResultRow, EachLineKeepsItsStyleOnADarkGround) {
    data::SignExample example;
    example.tokens = {data::ExampleToken::reference("tea", 2), data::ExampleToken::text("hot")};
    example.translation = "Hot tea.";
    QWidget ground;
    ground.setAutoFillBackground(true);
    ground.setPalette(korvala::testing::darkPalette());
    // Made as a child of the dark ground, so the row takes its palette from there.
    auto* row = new ExampleResultRow(example, std::string("tea"), &ground);
    const std::pair<QLabel*, QColor> lines[] = {
        {row->translationLabel(), primaryTextColour(ColourScheme::dark)},
        {row->sentenceLabel(), secondaryTextColour(ColourScheme::dark)},
        {row->glossLabel(), tertiaryTextColour(ColourScheme::dark)},
    };
    for (const auto& [label, colour] : lines) {
        const QColor ink = label->palette().color(QPalette::WindowText);
        EXPECT_EQ(ink, schemeTextOn(colour, label->palette())) << label->text().toStdString();
        EXPECT_GE(contrastRatio(ink, ground.palette().color(QPalette::Window)), minimumTextContrast)
            << label->text().toStdString();
    }
    // The lines keep their order of emphasis.
    const auto contrastOf = [&](const QLabel* label) {
        return contrastRatio(label->palette().color(QPalette::WindowText),
                             ground.palette().color(QPalette::Window));
    };
    // Adjusting each colour until it reads could bring two lines to the same contrast; the strict
    // comparison requires them to stay apart.
    EXPECT_GT(contrastOf(row->translationLabel()), contrastOf(row->sentenceLabel()));
    EXPECT_GT(contrastOf(row->sentenceLabel()), contrastOf(row->glossLabel()));
    row->resize(320, row->sizeHint().height());
    ground.resize(row->size());
    EXPECT_FALSE(korvala::testing::saveScreen(ground, "example-result-row-dark").isEmpty());
}

// Runs one lookup that finds an example and one that does not, with delivery held back in an
// executor the test empties itself.
TEST(ExampleGlosses, FetchesTheExamplesWordsOnceAndTakesNoRoomWithoutThem) {
    korvala::testing::TempDir dir;
    DictionaryHandle handle(korvala::testing::openFixtureStore(dir.path()));
    Worker inline_(0);
    ManualExecutor mainThread;
    Router router(false);
    ExampleGlosses found({2, 2}, handle, inline_, mainThread, &router);
    ExampleGlosses gone({2, 99}, handle, inline_, mainThread, &router);
    // Nothing is delivered until the pending work is run, so the widget must cope with having no
    // tokens yet.
    EXPECT_TRUE(found.tokens().empty());
    mainThread.runPending();
    ASSERT_EQ(found.tokens().size(), 3U);  // tea[2] coffee[3] which
    ASSERT_NE(found.chips(), nullptr);
    EXPECT_EQ(found.tokens()[0].displayText(), "tea");
    EXPECT_TRUE(gone.tokens().empty());
    EXPECT_EQ(gone.chips(), nullptr);
    // A maximum height of 0 keeps the empty widget from leaving a gap in its layout.
    EXPECT_EQ(gone.maximumHeight(), 0);
    EXPECT_GT(found.maximumHeight(), 0);

    // A second store, in its own folder, replaces the first one in the handle; the words already
    // shown must survive that.
    handle.set(korvala::testing::openFixtureStore(dir.path() / "again"));
    mainThread.runPending();
    EXPECT_EQ(found.tokens().size(), 3U);  // kept, not fetched again
}

TEST(DesktopEntry, NamesTheLinkSchemeAndALookUpActionTheChannelUnderstands) {
    QFile file(KORVALA_SOURCE_DIR "/KorvalaApp/korvala.desktop");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QTextStream(&file).readAll().split('\n');
    EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/korvala;"));
    EXPECT_TRUE(lines.contains("Actions=look-up-selection;"));
    // The name and the command are read as the two lines straight after this heading, so their
    // order in the file matters. value() gives an empty string past the end, so a short file fails
    // a check instead of crashing.
    const auto action = lines.indexOf("[Desktop Action look-up-selection]");
    ASSERT_GE(action, 0);
    EXPECT_EQ(lines.value(action + 1), "Name=Look Up Selection in Korvala");
    const QString exec = lines.value(action + 2);
    ASSERT_TRUE(exec.startsWith("Exec=korvala "));
    // "Exec=korvala " is 13 characters long, so what remains is only the arguments.
    const QStringList arguments = exec.mid(13).split(' ');
    // The callback plays the part of the selected text, so the arguments from the entry must end
    // as a request to look up "tree".
    EXPECT_EQ(InstanceRequest::fromArguments(arguments, [] { return QString("tree"); }),
              (InstanceRequest{InstanceRequest::LookUp{"tree"}}));
}
