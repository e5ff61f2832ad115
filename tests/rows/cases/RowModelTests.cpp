/*
 * Checks what the row models hand to the interface, with no widget built: the save toggle, the
 * entries of the add-to-list menu, and the text, file name and form order of a shared sign. Tests
 * that need data make their own in-memory store, so rows written by one cannot reach another. A
 * stored change gets to a toggle through follow(), which counts the sign's rows and passes the
 * number on; titles and symbols are then read back from the toggle. Feedback and failures arrive
 * as Qt signals, so a QSignalSpy has to exist before the click it is to record.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <vector>

#include "RowsFixtures.hpp"
#include "korvala/data/Attribution.hpp"
#include "korvala/platform/Endpoints.hpp"
#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/rows/AddToListEntries.hpp"
#include "korvala/ui/rows/FavouriteButtonModel.hpp"
#include "korvala/ui/rows/SharedSign.hpp"

using namespace korvala;
using namespace korvala::ui;

namespace {

// Counts rows instead of stopping at the first match, because a sign can be stored more than once:
// rows for signs 7, 8, 7 give 2 for sign 7. A sign with no row gives 0.
std::int64_t favouriteRows(userdata::UserDataStore& store, std::int64_t signID) {
    std::int64_t n = 0;
    for (const auto& row : store.favourites())
        n += row.signID == signID ? 1 : 0;
    return n;
}

// What a live read of the sign's favourites does for the toggle: every stored change reaches
// every toggle of the store.
void follow(userdata::UserDataStore& store, FavouriteButtonModel& button) {
    // The first count is set before any change happens, so a sign that is already stored shows as
    // saved from the start.
    button.setMatchCount(favouriteRows(store, button.signID()));
    // The observer keeps references to both arguments, so nothing may be stored once the toggle is
    // gone. It ignores which record types changed and recounts each time.
    store.addChangeObserver([&store, &button](const userdata::RecordTypes&) {
        button.setMatchCount(favouriteRows(store, button.signID()));
    });
}

}  // namespace

TEST(FavouriteButtonModel, LooksFollowTheStoredFavouritesAndFeedbackFollowsTheOutcome) {
    auto store = korvala::testing::memoryStore();
    FavouriteButtonModel button(7, store.get());
    follow(*store, button);
    // Built after follow(), so only what the clicks below cause is recorded.
    QSignalSpy feedback(&button, &FavouriteButtonModel::feedback);
    struct Look {
        const char* title;
        const char* symbol;
        const char* help;
    };
    // Title, symbol and help text are compared together, since all three must switch on the same
    // click.
    auto expectLook = [&](const Look& look) {
        EXPECT_EQ(button.title(), look.title);
        EXPECT_EQ(button.symbol(), look.symbol);
        EXPECT_EQ(button.helpText(), look.help);
    };
    expectLook({"Save", "bookmark", "Save this sign"});
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.lastTap());

    button.click();
    expectLook({"Saved", "bookmark.fill", "Remove from saved"});
    // Stops the test when no signal came, because at(0) on an empty spy would read past its end.
    ASSERT_EQ(feedback.size(), 1);
    EXPECT_EQ(feedback.at(0).at(0).value<SensoryFeedback>(), SensoryFeedback::success);
    // Copied out of the toggle, because the second click replaces the last tap and the two are
    // compared afterwards.
    const auto first = *button.lastTap();
    EXPECT_TRUE(first.saved);

    button.click();
    expectLook({"Save", "bookmark", "Save this sign"});
    ASSERT_EQ(feedback.size(), 2);
    // Removing gives the light impact, where saving gave success.
    EXPECT_EQ(feedback.at(1).at(0).value<SensoryFeedback>(), SensoryFeedback::lightImpact);
    EXPECT_NE(*button.lastTap(), first);
    EXPECT_EQ(favouriteRows(*store, 7), 0);
}

TEST(FavouriteButtonModel, AFailedToggleSaysSoGivesNoFeedbackAndKeepsTheLook) {
    for (const bool startSaved : {false, true}) {
        SCOPED_TRACE(startSaved);
        auto store = korvala::testing::memoryStore();
        // The favourite must be stored before the failure is set up, since failWritesTo() refuses
        // inserts as well as deletes.
        if (startSaved)
            store->toggleFavourite(7);
        FavouriteButtonModel button(7, store.get());
        follow(*store, button);
        // Saving meets a full disk; removing meets some other failure.
        if (startSaved)
            korvala::testing::failWritesTo(*store, "FavouriteSign");
        else
            korvala::testing::fillTheDisk(*store);
        QSignalSpy feedback(&button, &FavouriteButtonModel::feedback);
        QSignalSpy failed(&button, &FavouriteButtonModel::failed);
        button.click();
        EXPECT_EQ(feedback.size(), 0);
        ASSERT_EQ(failed.size(), 1);
        // The full disk has a fixed message and is compared whole. For the refused delete only the
        // opening is compared, as the rest depends on the error reported underneath.
        const QString said = failed.at(0).at(0).toString();
        if (startSaved)
            EXPECT_TRUE(said.startsWith("The sign was not removed from saved: "))
                << said.toStdString();
        else
            EXPECT_EQ(said, "The sign was not saved: the disk is full.");
        // A failed click leaves no tap behind, and the stored rows stay as they were: one row if
        // the sign began saved, none otherwise.
        EXPECT_FALSE(button.lastTap());
        EXPECT_EQ(button.isSaved(), startSaved);
        EXPECT_EQ(favouriteRows(*store, 7), startSaved ? 1 : 0);
    }
}

TEST(FavouriteButtonModel, TwoTogglesOfOneSignStayInStepAndOnlyTheClickedOneGivesFeedback) {
    auto store = korvala::testing::memoryStore();
    FavouriteButtonModel here(7, store.get());
    FavouriteButtonModel there(7, store.get());
    FavouriteButtonModel other(8, store.get());
    follow(*store, here);
    follow(*store, there);
    follow(*store, other);
    QSignalSpy hereFeedback(&here, &FavouriteButtonModel::feedback);
    QSignalSpy thereFeedback(&there, &FavouriteButtonModel::feedback);
    // Spied on only after follow() has set the first count, so the single change expected below is
    // the one caused by the click on the other toggle.
    QSignalSpy thereChanged(&there, &FavouriteButtonModel::changed);
    here.click();
    EXPECT_TRUE(there.isSaved());
    // This toggle's observer runs on the same change, but it counts rows of sign 8 and still finds
    // none.
    EXPECT_FALSE(other.isSaved());
    EXPECT_EQ(hereFeedback.size(), 1);
    EXPECT_EQ(thereFeedback.size(), 0);
    EXPECT_EQ(thereChanged.size(), 1);
    EXPECT_FALSE(there.lastTap());
}

TEST(FavouriteButtonModel, TwoStoredRowsCountAsSavedAndOneClickRemovesBoth) {
    auto store = korvala::testing::memoryStore();
    // The rows are written straight into the table, because toggling twice would remove the first
    // row instead of adding a second. No toggle follows the store yet, so the count of 2 comes
    // from the first reading in follow().
    store->applyMirroredChanges([](platform::sql::Database& db) {
        db.executeScript(
            "INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (7, 1.0), (7, 2.0);");
        return userdata::RecordTypes{userdata::RecordType::favouriteSign};
    });
    FavouriteButtonModel button(7, store.get());
    follow(*store, button);
    EXPECT_EQ(button.title(), "Saved");
    QSignalSpy feedback(&button, &FavouriteButtonModel::feedback);
    button.click();
    // Both rows must go in one click: with one left the count would be 1 and the sign would still
    // show as saved.
    EXPECT_EQ(favouriteRows(*store, 7), 0);
    ASSERT_EQ(feedback.size(), 1);
    EXPECT_EQ(feedback.at(0).at(0).value<SensoryFeedback>(), SensoryFeedback::lightImpact);
}

TEST(FavouriteButtonModel, WithoutAStoreItIsDisabledAndInert) {
    // follow() is left out here, as it needs a store to count in. The click must do nothing rather
    // than reach for the null pointer.
    FavouriteButtonModel button(7, nullptr);
    QSignalSpy feedback(&button, &FavouriteButtonModel::feedback);
    button.click();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.title(), "Save");
    EXPECT_EQ(feedback.size(), 0);
    EXPECT_FALSE(button.lastTap());
}

TEST(AddToListContent, ListsNewestFirstWithMembershipCheckedAndDisabled) {
    auto store = korvala::testing::memoryStore();
    const auto older = store->createList("Animals");
    const auto middle = store->createList("Colours");
    store->createList("%@ Food");  // looks like a text key; shown exactly as typed
    store->add(7, middle);
    // Animals holds a different sign, so for sign 7 it must stay enabled; only Colours, which
    // holds 7, gets the checkmark.
    store->add(9, older);
    const auto entries = AddToListContent::entries(store->lists(), 7);
    struct Row {
        const char* title;
        const char* symbol;
        bool enabled;
    };
    // The reverse of the order of creation: the list made last comes first.
    const std::vector<Row> expected{{"%@ Food", "text.badge.plus", true},
                                    {"Colours", "checkmark", false},
                                    {"Animals", "text.badge.plus", true}};
    // The loop below indexes both vectors by the expected size, so a shorter result has to end the
    // test here.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].title, expected[i].title);
        EXPECT_EQ(entries[i].symbol, expected[i].symbol);
        EXPECT_EQ(entries[i].enabled, expected[i].enabled);
    }
    EXPECT_EQ(AddToListContent::menuTitle(), "Add to a list");
    EXPECT_EQ(AddToListContent::noListsText(), "Create a list in Saved first");
}

TEST(AddToListContent, ChoosingAddsAtTheEndAndAHeldListOrAFailureAddsNothing) {
    auto store = korvala::testing::memoryStore();
    const auto list = store->createList("Animals");
    store->add(9, list);
    auto entries = AddToListContent::entries(store->lists(), 7);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_TRUE(AddToListContent::choose(store.get(), entries[0], 7));
    // Sign 9 was in the list first, so finding 7 at the back shows that a chosen sign is appended.
    const auto signs = store->lists().at(0).signs();
    ASSERT_EQ(signs.size(), 2U);
    EXPECT_EQ(signs.back().signID, 7);

    // The entries are built again from the lists as they now stand; with sign 7 added, its entry
    // is disabled and choosing it is refused.
    entries = AddToListContent::entries(store->lists(), 7);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_FALSE(AddToListContent::choose(store.get(), entries[0], 7));
    EXPECT_FALSE(AddToListContent::choose(nullptr, entries[0], 8));

    korvala::testing::failWritesTo(*store, "SignListEntry");
    // The list holds 9 and 7 but not 8, so this entry is enabled and the choice gets as far as the
    // write, which the trigger refuses.
    entries = AddToListContent::entries(store->lists(), 8);
    EXPECT_FALSE(AddToListContent::choose(store.get(), entries[0], 8));
    EXPECT_EQ(store->lists().at(0).signs().size(), 2U);
    EXPECT_TRUE(AddToListContent::entries({}, 7).empty());
}

TEST(SharedSign, PlainTextLinesFollowTheMaoriGloss) {
    const std::string link = AppRoute::webURL(42);
    const std::string credit = data::Attribution::shortCredit();
    struct Case {
        std::optional<std::string> maori;
        std::string text;
    };
    // An absent gloss leaves its line out, while an empty one keeps an empty line, hence the two
    // line breaks after "hello" in the second case.
    const std::vector<Case> cases{
        {std::nullopt, "hello\n" + link + "\n" + credit},
        {"", "hello\n\n" + link + "\n" + credit},
        {"kia ora", "hello\nkia ora\n" + link + "\n" + credit},
    };
    for (const auto& c : cases) {
        const SharedSign sign(42, "hello", c.maori, std::nullopt);
        EXPECT_EQ(sign.plainText(), c.text);
        EXPECT_EQ(sign.publicURL(), link);
    }
    // The cases above only reuse the link, so its actual form is pinned here.
    EXPECT_EQ(link, "https://" + platform::webHost() + "/sign/42");
    EXPECT_EQ(SharedSign::dictionaryURL(42), "https://www.nzsl.nz/signs/42");
}

TEST(SharedSign, ComesFromASummaryWithoutItsMinorGloss) {
    data::SignSummary summary;
    summary.id = 3;
    summary.gloss = "tree";
    summary.minorGloss = "plant";
    summary.pictureName = "tree.png";
    const SharedSign sign(summary);
    // Equality covers the whole value: "plant" appears nowhere on the expected side, and the
    // picture name is carried over.
    EXPECT_EQ(sign, SharedSign(3, "tree", std::nullopt, std::string("tree.png")));
}

TEST(SharedSign, FileNameKeepsOnlyWhatAFileNameCanHold) {
    struct Case {
        const char* gloss;
        const char* file;
    };
    // Characters such as the slash are dropped, not replaced, so "yes/no" becomes "yesno". Spaces,
    // hyphens and the two-byte letter in "māori" stay. The path loses its slashes and dots and
    // becomes "etcpasswd". When nothing is left, the name is made from the sign's id, here 42.
    const std::vector<Case> cases{
        {"hello", "hello.png"},
        {"yes/no", "yesno.png"},
        {"good morning", "good morning.png"},
        {"well-being", "well-being.png"},
        {"../../etc/passwd", "etcpasswd.png"},
        {"m\xC4\x81ori", "m\xC4\x81ori.png"},
        {"what?*:|\"<>", "what.png"},
        {"/", "sign-42.png"},
        {"...", "sign-42.png"},
        {"", "sign-42.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gloss);
        EXPECT_EQ(SharedSign(42, c.gloss, std::nullopt, std::nullopt).shareFileName(), c.file);
    }
}

TEST(SharedSign, SharingOffersTheLinkFirstAndDraggingThePicture) {
    // Both lists hold the same three forms, so the order is what is tested. SignMimeData offers
    // its formats in the order it is given, which makes the first form the one a receiver sees
    // first.
    EXPECT_EQ(SharedSign::shareForms(),
              (std::vector<ShareForm>{ShareForm::url, ShareForm::png, ShareForm::text}));
    EXPECT_EQ(DraggedSign::dragForms(),
              (std::vector<ShareForm>{ShareForm::png, ShareForm::url, ShareForm::text}));
}
