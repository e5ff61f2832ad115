/*
 * Checks the model behind the menus without opening a window. A command's shortcut comes from a
 * fixed table, while its title, enabled state, visibility and check mark are computed from a
 * CommandInputs value, so each test fills in only the parts it needs and leaves the rest absent.
 * The later tests follow a look-up: the selected text is cleaned into a search term, waits if
 * there is no router yet, and is then delivered to it once, with the main window raised or opened.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <set>
#include <string>
#include <vector>

#include "korvala/data/Attribution.hpp"
#include "korvala/ui/commands/AboutCredits.hpp"
#include "korvala/ui/commands/CommandStates.hpp"
#include "korvala/ui/commands/KorvalaServices.hpp"
#include "korvala/ui/navigation/Router.hpp"

using namespace korvala;
using namespace korvala::ui;

namespace {

// A focused sign in which only the favourite flag varies, since that flag is what the save
// command's title depends on.
FocusedSign hello(bool favourite = false) {
    return FocusedSign{7, "hello", std::nullopt, std::nullopt, favourite};
}

}  // namespace

TEST(CommandSpecs, NoTwoCommandsShareAKeyAndTheDesktopFormsAreUsed) {
    std::set<int> keys;
    for (const auto& spec : commandSpecs()) {
        // Commands without a shortcut share Key_unknown and would be reported as clashing with one
        // another.
        if (spec.shortcut.key() == Qt::Key_unknown)
            continue;
        // toCombined packs key and modifiers into one int, so Ctrl+C and Ctrl+Alt+C stay distinct.
        // insert() returns false in second when the value is already there.
        EXPECT_TRUE(keys.insert(spec.shortcut.toCombined()).second)
            << QKeySequence(spec.shortcut).toString().toStdString();
    }
    struct Case {
        Command command;
        const char* keys;
    };
    // An empty string stands for a command that has no shortcut.
    const std::vector<Case> cases{
        {Command::newList, "Ctrl+Shift+N"},
        {Command::cut, "Ctrl+X"},
        {Command::copy, "Ctrl+C"},
        {Command::paste, "Ctrl+V"},
        {Command::selectAll, "Ctrl+A"},
        {Command::searchDictionary, "Ctrl+F"},
        {Command::back, "Alt+Left"},
        {Command::forward, "Alt+Right"},
        {Command::goToday, "Ctrl+1"},
        {Command::goFavourites, "Ctrl+6"},
        {Command::playPause, "Space"},
        {Command::previousFrame, "Left"},
        {Command::nextFrame, "Right"},
        {Command::slower, "Ctrl+Shift+Down"},
        {Command::faster, "Ctrl+Shift+Up"},
        {Command::mirror, "Ctrl+Alt+M"},
        {Command::saveSign, "Ctrl+D"},
        {Command::copyLink, "Ctrl+Alt+C"},
        {Command::openInNewWindow, "Ctrl+Shift+O"},
        {Command::about, ""},
        {Command::share, ""},
    };
    for (const auto& c : cases) {
        const auto shortcut = commandSpec(c.command).shortcut;
        // PortableText gives the same names in every locale, while the native form may be
        // translated. Key_unknown is turned into an empty string first, to match the table.
        const QString text = shortcut.key() == Qt::Key_unknown
                                 ? QString()
                                 : QKeySequence(shortcut).toString(QKeySequence::PortableText);
        EXPECT_EQ(text, c.keys);
    }
}

TEST(CommandStates, WithNothingFocused) {
    CommandInputs in;
    // Set so that New List is enabled. The sign, player, text and history stay absent, and that
    // alone must grey the commands that act on them.
    in.hasUserData = true;
    struct Case {
        Command command;
        bool enabled;
    };
    const std::vector<Case> cases{
        {Command::about, true},
        {Command::newList, true},
        {Command::retakeChallenge, false},
        {Command::cut, false},
        {Command::copy, false},
        {Command::paste, false},
        {Command::selectAll, false},
        {Command::searchDictionary, true},
        {Command::back, false},
        {Command::forward, false},
        {Command::goToday, true},
        {Command::goDictionary, true},
        {Command::playPause, false},
        {Command::previousFrame, false},
        {Command::nextFrame, false},
        {Command::slower, false},
        {Command::faster, false},
        {Command::mirror, false},
        {Command::saveSign, false},
        {Command::copyLink, false},
        {Command::openInNewWindow, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandState(c.command, in).enabled, c.enabled)
            << commandState(c.command, in).title.toStdString();
    // The title without a player is Pause even though the item is greyed. Play appears in the
    // speed test, where a transport is present.
    EXPECT_EQ(commandState(Command::playPause, in).title, "Pause");
    EXPECT_EQ(commandState(Command::mirror, in).checked, false);
    // Share is hidden when there is no sign, whereas Save Sign and Copy Link stay in the menu
    // greyed.
    EXPECT_FALSE(commandState(Command::share, in).visible);
    EXPECT_EQ(commandState(Command::saveSign, in).title, "Save Sign");
    EXPECT_EQ(commandState(Command::newList, in).title, "New List\u2026");
    EXPECT_EQ(commandState(Command::retakeChallenge, in).title,
              "Retake Today\u2019s Challenge\u2026");
    EXPECT_EQ(commandState(Command::goToday, in).title, "Sign of the Day");
    EXPECT_EQ(commandState(Command::goFavourites, in).title, "Favourites");
}

TEST(CommandStates, SignCommandsWithAndWithoutAStore) {
    struct Case {
        bool store;
        bool favourite;
        const char* title;
        bool saveEnabled;
    };
    // The two flags work separately: favourite picks the title and the store decides whether
    // saving is enabled. A favourite without a store therefore reads "Remove from saved" but
    // cannot be used.
    const std::vector<Case> cases{{true, false, "Save Sign", true},
                                  {true, true, "Remove from saved", true},
                                  {false, true, "Remove from saved", false},
                                  {false, false, "Save Sign", false}};
    for (const auto& c : cases) {
        CommandInputs in;
        in.hasUserData = c.store;
        in.sign = hello(c.favourite);
        const auto save = commandState(Command::saveSign, in);
        EXPECT_EQ(save.title, c.title);
        EXPECT_EQ(save.enabled, c.saveEnabled);
        EXPECT_EQ(commandState(Command::newList, in).enabled, c.store);
        // Copying a link, sharing and opening a window need only the sign, so they stay available
        // in the rows without a store.
        EXPECT_TRUE(commandState(Command::copyLink, in).enabled);
        EXPECT_TRUE(commandState(Command::share, in).visible);
        EXPECT_TRUE(commandState(Command::openInNewWindow, in).enabled);
    }
}

TEST(CommandStates, SpeedStepsAreEnabledOnlyWhereTheyChangeTheRate) {
    struct Case {
        float rate;
        bool slower;
        bool faster;
    };
    // A rate off the speed list is left unchanged by both steps, so both are disabled there.
    const std::vector<Case> cases{{0.25F, false, true}, {0.5F, true, true},   {0.75F, true, true},
                                  {1.0F, true, false},  {0.6F, false, false}, {2.0F, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        CommandInputs in;
        // The first flag being false makes the title Play, and the last one being true puts the
        // check mark on Mirror.
        in.transport = CommandInputs::Transport{false, c.rate, true};
        EXPECT_EQ(commandState(Command::slower, in).enabled, c.slower);
        EXPECT_EQ(commandState(Command::faster, in).enabled, c.faster);
        EXPECT_EQ(commandState(Command::playPause, in).title, "Play");
        EXPECT_EQ(commandState(Command::mirror, in).checked, true);
    }
}

TEST(CommandStates, TextCommandsFollowTheTextTheKeyboardIsIn) {
    using Text = CommandInputs::Text;
    struct Case {
        const char* what;
        Text text;            // read-only, concealed, has a selection, empty, the clipboard fits
        const char* enabled;  // X Cut, C Copy, V Paste, A Select All; - greyed
    };
    // Copy needs a selection, Cut also needs text that can be edited, Paste needs editable text
    // and a fitting clipboard, and Select All needs some text. Concealed text refuses Cut and Copy
    // even with a selection, so a password cannot reach the clipboard, but it still takes Paste
    // and Select All.
    const std::vector<Case> cases{
        {"empty, nothing to paste", Text{false, false, false, true, false}, "----"},
        {"empty, text on the clipboard", Text{false, false, false, true, true}, "--V-"},
        {"typed, nothing chosen", Text{false, false, false, false, false}, "---A"},
        {"typed and chosen", Text{false, false, true, false, true}, "XCVA"},
        {"read-only and chosen", Text{true, false, true, false, false}, "-C-A"},
        {"read-only, nothing chosen", Text{true, false, false, false, false}, "---A"},
        {"a password, chosen", Text{false, true, true, false, true}, "--VA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandInputs in;
        in.text = c.text;
        std::string enabled;
        // The order of the pairs fixes the position of each letter in the result, so it must match
        // the strings in the table. The first pair is spelled out to let the compiler deduce the
        // list's type.
        for (const auto& [command, mark] : {std::pair{Command::cut, 'X'},
                                            {Command::copy, 'C'},
                                            {Command::paste, 'V'},
                                            {Command::selectAll, 'A'}})
            enabled += commandState(command, in).enabled ? mark : '-';
        EXPECT_EQ(enabled, c.enabled);
    }
    // With no text in focus the commands are greyed but keep their titles.
    CommandInputs none;
    EXPECT_EQ(commandState(Command::cut, none).title, "Cut");
    EXPECT_EQ(commandState(Command::copy, none).title, "Copy");
    EXPECT_EQ(commandState(Command::paste, none).title, "Paste");
    EXPECT_EQ(commandState(Command::selectAll, none).title, "Select All");
}

TEST(CommandStates, HistoryDrivesBackAndForward) {
    CommandInputs in;
    // The first flag is for back and the second for forward. A history with nothing in it greys
    // Back just as having no history does.
    in.browsing = CommandInputs::History{false, false};
    EXPECT_FALSE(commandState(Command::back, in).enabled);
    in.browsing = CommandInputs::History{true, false};
    EXPECT_TRUE(commandState(Command::back, in).enabled);
    EXPECT_FALSE(commandState(Command::forward, in).enabled);
    in.browsing = CommandInputs::History{true, true};
    EXPECT_TRUE(commandState(Command::forward, in).enabled);
}

TEST(AboutCredits, DisclaimerThenOneEmptyLineThenTheFullCredit) {
    EXPECT_EQ(creatorName(), "Deaf Studies Research Unit");
    const QString credits = aboutCredits();
    EXPECT_TRUE(credits.startsWith(
        "Korvala is an independent app for people learning New Zealand Sign Language \u2014 for "
        "looking up signs, practising, and having some fun with it. It is not affiliated with or "
        "endorsed by the Deaf Studies Research Unit.\n\n"));
    EXPECT_TRUE(credits.endsWith(QString::fromStdString(data::Attribution::fullCredit())));
    // The two checks above would still pass with extra text in the middle. The sum of the lengths,
    // with 2 for the line breaks, rules that out.
    EXPECT_EQ(credits.size(), aboutDisclaimer().size() + 2 +
                                  QString::fromStdString(data::Attribution::fullCredit()).size());
}

TEST(KorvalaServices, SearchTermCleaning) {
    const QString hundred = QString(100, QLatin1Char('a'));
    // One visible character made of two code points, which take four UTF-16 units in a QString.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");  // hand, tone
    // One visible character in two UTF-16 units.
    const QString combining = QString::fromUtf8("e\xCC\x81");                     // e + acute
    struct Case {
        std::optional<QString> text;
        std::optional<QString> term;
    };
    // The steps run in order: take the first line that is not empty, strip spaces and punctuation
    // from its ends, then cut to 60 characters. The cut comes last, so 59 letters, three spaces
    // and a b keep one trailing space. The limit counts visible characters: 61 emoji become 60,
    // which is 240 units, and none is split. Punctuation inside stays, as in "Hello, world" and
    // "don't".
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  Hello, world!  ", "Hello, world"},
        {"\nword\nother", "word"},
        {"\r\nword", "word"},
        {"\r\n\r\nword", "word"},
        {"first\rsecond", "first"},
        {"first\vsecond", "first"},
        {"first\fsecond", "first"},
        {QString::fromUtf8("first\xC2\x85second"), "first"},
        {QString::fromUtf8("first\xE2\x80\xA8second"), "first"},
        {QString::fromUtf8("first\xE2\x80\xA9second"), "first"},
        {"   \nword", std::nullopt},  // the first non-empty line is all blanks
        {QString::fromUtf8("\xE2\x80\xA6"), std::nullopt},
        {QString::fromUtf8("\xC2\xA0\xE2\x80\x9Ckia ora\xE2\x80\x9D\t"), "kia ora"},
        {"\"don't\"", "don't"},
        {hundred, QString(60, QLatin1Char('a'))},
        {QString(59, QLatin1Char('a')) + "   b", QString(59, QLatin1Char('a')) + " "},
        {emoji.repeated(61), emoji.repeated(60)},
        {combining.repeated(70), combining.repeated(60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>").toStdString());
        EXPECT_EQ(KorvalaServices::searchTerm(c.text), c.term);
    }
}

TEST(KorvalaServices, ALookUpWaitsForTheRouterAndIsDeliveredOnce) {
    KorvalaServices services;
    int raised = 0;
    int opened = 0;
    // Returning false says that there was no window to raise, which must lead to openMainWindow.
    services.raiseMainWindow = [&] {
        ++raised;
        return false;
    };
    services.openMainWindow = [&] { ++opened; };
    // No value means the text was accepted; a value would be a message for the user.
    EXPECT_EQ(services.lookUp(QStringLiteral("  first  ")), std::nullopt);
    // Only one term waits at a time, so this one replaces "first".
    EXPECT_EQ(services.lookUp(QStringLiteral("  Hello, world\n")), std::nullopt);
    EXPECT_EQ(services.pending(), "Hello, world");
    // Nothing happens to the windows while there is no router, because there is nowhere to show
    // the result yet.
    EXPECT_EQ(raised + opened, 0);

    Router router(false);
    // Starts away from the dictionary, so the check below shows that the delivery changed the
    // sidebar.
    router.mac().setSidebar(MacSidebarItem::today());
    services.setRouter(&router);
    EXPECT_FALSE(services.pending());
    EXPECT_EQ(router.mac().sidebar(), MacSidebarItem::dictionary());
    EXPECT_EQ(router.mac().searchTerm(), "Hello, world");
    EXPECT_TRUE(router.mac().showsBestMatch());
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(opened, 1);  // no window to raise: one is opened

    // Delivery turns this flag on, so clearing it first would make a second delivery visible.
    router.mac().setShowsBestMatch(false);
    services.setRouter(&router);  // a second hand-over has nothing left to deliver
    EXPECT_FALSE(router.mac().showsBestMatch());
    EXPECT_EQ(raised, 1);
}

TEST(KorvalaServices, NothingToLookUpGivesTheMessageAndKeepsTheWaitingTerm) {
    KorvalaServices services;
    services.lookUp(QStringLiteral("tree"));
    // Dots alone clean down to nothing, so the message comes back and the waiting "tree" is not
    // overwritten.
    EXPECT_EQ(services.lookUp(QStringLiteral("...")),
              QStringLiteral("Select a word to look up in Korvala."));
    EXPECT_EQ(services.lookUp(std::nullopt), KorvalaServices::noTextMessage());
    EXPECT_EQ(services.pending(), "tree");
}

TEST(KorvalaServices, AWindowThatCanBeRaisedIsNotOpenedAgain) {
    KorvalaServices services;
    Router router(false);
    int opened = 0;
    services.raiseMainWindow = [] { return true; };
    services.openMainWindow = [&] { ++opened; };
    // The router is set before the look-up this time, so the term is delivered at once instead of
    // waiting.
    services.setRouter(&router);
    services.lookUp(QStringLiteral("tree"));
    EXPECT_EQ(router.mac().searchTerm(), "tree");
    // raiseMainWindow returned true, so opening is skipped; otherwise each look-up would add
    // another window.
    EXPECT_EQ(opened, 0);
}
