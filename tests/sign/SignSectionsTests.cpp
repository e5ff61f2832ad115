// What the entry's blocks and the inspector say for signs with and without each field.
#include <gtest/gtest.h>

#include "korvala/ui/sign/SignSections.hpp"

namespace korvala {
namespace {

using ui::AppRoute;

data::Sign baseSign() {
    data::Sign sign;
    sign.id = 12345;
    sign.gloss = "tea";
    return sign;
}

TEST(SignGlossLines, TheMaoriGlossShowsOnlyWhenItDiffersOnceNormalised) {
    struct Case {
        std::optional<std::string> gloss, maori;
        bool shown;
    };
    const Case cases[] = {
        {"Māori", std::nullopt, false},
        {"Māori", " maori ", false},  // case, macrons and white
                                      // space only
        {"Māori", "MĀORI", false},
        {"tea", "tī", true},
        {"hello", "kia ora", true},
    };
    for (const auto& c : cases) {
        auto sign = baseSign();
        sign.gloss = *c.gloss;
        sign.maoriGloss = c.maori;
        EXPECT_EQ(ui::signGlossLines(sign).maoriGloss.has_value(), c.shown) << *c.gloss;
    }
}

TEST(SignGlossLines, MinorGlossAndWordClassesUpperCasedWithTheMiddleDot) {
    auto sign = baseSign();
    EXPECT_EQ(ui::signGlossLines(sign), (ui::SignGlossLines{"tea", {}, {}, {}}));
    sign.minorGloss = "cup of tea";
    sign.wordClasses = {"noun", "verb"};
    const auto lines = ui::signGlossLines(sign);
    EXPECT_EQ(lines.minorGloss, "cup of tea");
    EXPECT_EQ(lines.wordClasses, "NOUN · VERB");
}

TEST(SignProduction, CaptionsFollowTheSignsHandshapeLocationAndDiagrams) {
    const ui::DiagramLookup diagrams{[](std::string_view code) -> std::optional<QString> {
                                         if (code == "1.1.1")
                                             return QStringLiteral("hs.png");
                                         return std::nullopt;
                                     },
                                     [](std::string_view code) -> std::optional<QString> {
                                         if (code == "04")
                                             return QStringLiteral("loc.png");
                                         return std::nullopt;
                                     }};
    struct Case {
        const char* name;
        std::optional<std::string> handshape, location, locationIdentifier;
        bool directional;
        bool present, handshapeCaption, locationCaption;
        std::optional<QString> locationDiagram;
        std::optional<QString> features;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}, false, false, false, false, {}, {}},
        {"features alone", {}, {}, {}, true, false, false, false, {}, {}},
        {"both", "1.1.1", "chin", "04 - chin", false, true, true, true, "loc.png", {}},
        {"handshape without diagram", "9.9", {}, {}, true, true, false, false, {}, "Directional"},
        {"location without diagram", {}, "side", "21 - side", false, true, false, true, {}, {}},
        {"location code without name", {}, {}, "04 - chin", false, true, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        auto sign = baseSign();
        sign.handshape = c.handshape;
        sign.location = c.location;
        sign.locationIdentifier = c.locationIdentifier;
        sign.isDirectional = c.directional;
        const auto section = ui::signProduction(sign, diagrams);
        ASSERT_EQ(section.has_value(), c.present) << c.name;
        if (!section)
            continue;
        EXPECT_EQ(section->handshape.has_value(), c.handshapeCaption) << c.name;
        EXPECT_EQ(section->location.has_value(), c.locationCaption) << c.name;
        if (section->location) {
            EXPECT_EQ(section->location->diagram, c.locationDiagram) << c.name;
        }
        EXPECT_EQ(section->features, c.features) << c.name;
    }
}

TEST(SignProduction, CaptionsLeadToTheirRoutesWithTheirHelpTexts) {
    auto sign = baseSign();
    sign.handshape = "1.1.1";
    sign.location = "chin";
    sign.locationIdentifier = "04 - chin";
    const auto section =
        ui::signProduction(sign, {[](std::string_view) { return QStringLiteral("d.png"); },
                                  [](std::string_view) { return QStringLiteral("d.png"); }});
    ASSERT_TRUE(section && section->handshape && section->location);
    EXPECT_EQ(section->handshape->route, AppRoute::handshape("1.1.1"));
    EXPECT_EQ(section->handshape->help, "Show every sign with handshape 1.1.1");
    EXPECT_EQ(section->location->title, "chin");
    EXPECT_EQ(section->location->route, AppRoute::location("04"));  // the code, not the name
    EXPECT_EQ(section->location->help, "Show every sign made chin");
}

TEST(SignNotes, TheEntryShowsOnlyHintAndUsageNotesTheListsComeWithIncludesLists) {
    auto sign = baseSign();
    EXPECT_FALSE(ui::signNotes(sign, false));
    sign.usage = {"rare", "old"};
    sign.ageGroups = {"adults", "youth"};
    sign.relatedTo = "greeting";
    EXPECT_FALSE(ui::signNotes(sign, false));
    const auto lists = ui::signNotes(sign, true);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->lists, (QStringList{"rare, old", "Used more by adults, youth signers",
                                         "Related to greeting"}));
    sign.hint = "wave the hand";
    const auto hinted = ui::signNotes(sign, false);
    ASSERT_TRUE(hinted);
    EXPECT_EQ(hinted->hint, "wave the hand");
    EXPECT_FALSE(hinted->usageNotes);
    EXPECT_TRUE(hinted->lists.isEmpty());
}

QStringList headers(const std::vector<ui::InspectorSection>& sections) {
    QStringList list;
    for (const auto& s : sections)
        list << s.header;
    return list;
}

TEST(SignInspector, SectionsAppearOnlyWithSomethingToShowDictionaryAlways) {
    struct Case {
        const char* name;
        std::function<void(data::Sign&)> edit;
        QStringList headers;
    };
    const Case cases[] = {
        {"bare", [](data::Sign&) {}, {"Dictionary"}},
        {"word class", [](data::Sign& s) { s.wordClasses = {"noun"}; }, {"Grammar", "Dictionary"}},
        {"inflection only",
         [](data::Sign& s) { s.inflectsForTemporalAspect = true; },
         {"Grammar", "Dictionary"}},
        {"feature only",
         [](data::Sign& s) { s.isLocatable = true; },
         {"How it is made", "Dictionary"}},
        {"location", [](data::Sign& s) { s.location = "chin"; }, {"How it is made", "Dictionary"}},
        {"related", [](data::Sign& s) { s.relatedTo = "x"; }, {"Usage", "Dictionary"}},
        {"everything",
         [](data::Sign& s) {
             s.wordClasses = {"noun"};
             s.handshape = "1.1.1";
             s.ageGroups = {"adults"};
         },
         {"Grammar", "How it is made", "Usage", "Dictionary"}},
    };
    for (const auto& c : cases) {
        auto sign = baseSign();
        c.edit(sign);
        EXPECT_EQ(headers(ui::signInspectorSections(sign, "en_NZ")), c.headers) << c.name;
    }
}

TEST(SignInspector, InflectionsInTheirFixedOrderWithoutAWordClassRow) {
    auto sign = baseSign();
    sign.inflectsForMannerAndDegree = true;
    sign.inflectsForTemporalAspect = true;
    sign.inflectsForPlural = true;
    const auto grammar = ui::signInspectorSections(sign, "en_NZ").front();
    ASSERT_EQ(grammar.rows.size(), 3u);
    EXPECT_TRUE(grammar.rows[0].label.isEmpty());
    EXPECT_EQ(grammar.rows[0].value, "Inflects for plural");
    EXPECT_EQ(grammar.rows[1].value, "Inflects for temporal aspect");
    EXPECT_EQ(grammar.rows[2].value, "Inflects for manner and degree");
}

TEST(SignInspector, HandshapeIsALinkLocationOnlyWithACode) {
    auto sign = baseSign();
    sign.handshape = "1.1.1";
    sign.location = "side";
    sign.locationIdentifier = "Ab - side";  // no leading digits: no code
    auto made = ui::signInspectorSections(sign, "en_NZ").front();
    ASSERT_EQ(made.rows.size(), 2u);
    EXPECT_EQ(made.rows[0].label, "Handshape");
    EXPECT_EQ(made.rows[0].link, AppRoute::handshape("1.1.1"));
    EXPECT_EQ(made.rows[1].label, "Location");
    EXPECT_FALSE(made.rows[1].link);
    EXPECT_TRUE(made.rows[1].help.isEmpty());

    sign.locationIdentifier = "04 - side";
    made = ui::signInspectorSections(sign, "en_NZ").front();
    EXPECT_EQ(made.rows[1].link, AppRoute::location("04"));
    EXPECT_EQ(made.rows[1].help, "Show every sign made side");
}

TEST(SignInspector, TheEntryNumberIsUngroupedTheVariantFollowsTheLocale) {
    auto sign = baseSign();
    auto dictionary = ui::signInspectorSections(sign, "en_NZ").back();
    ASSERT_EQ(dictionary.rows.size(), 1u);
    EXPECT_EQ(dictionary.rows[0].label, "Entry");
    EXPECT_EQ(dictionary.rows[0].value, "12345");
    EXPECT_TRUE(dictionary.rows[0].selectable);

    sign.variantNumber = 1234;
    dictionary = ui::signInspectorSections(sign, "de_DE").back();
    ASSERT_EQ(dictionary.rows.size(), 2u);
    EXPECT_EQ(dictionary.rows[0].label, "Variant");
    EXPECT_EQ(dictionary.rows[0].value, "1.234");
    EXPECT_EQ(dictionary.rows[1].value, "12345");
}

TEST(SignInspector, UsageRowsJoinTheirLists) {
    auto sign = baseSign();
    sign.usage = {"rare", "old"};
    sign.ageGroups = {"adults", "youth"};
    sign.relatedTo = "greeting";
    const auto usage = ui::signInspectorSections(sign, "en_NZ").front();
    ASSERT_EQ(usage.rows.size(), 3u);
    EXPECT_EQ(usage.rows[0].value, "rare, old");
    EXPECT_EQ(usage.rows[1].label, "Used more by");
    EXPECT_EQ(usage.rows[1].value, "adults, youth");
    EXPECT_EQ(usage.rows[2].label, "Related to");
}

}  // namespace
}  // namespace korvala
