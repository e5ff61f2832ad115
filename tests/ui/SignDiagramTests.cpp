/*
 * Checks how location and handshape codes turn into diagram pictures in a resource bundle. The
 * first tests look at fixed tables: code to region, region to name, and the names of the location
 * pictures. The next ones resolve codes against a small bundle written to a temporary folder,
 * where the expected paths are known exactly. The last two use the bundle the programs find by
 * default, so they need the build's diagrams in place; the final one also reads the Makefile and
 * the built dictionary, tying build targets, data and pictures together.
 */
#include "korvala/ui/design/SignDiagram.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "TempDir.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/ModuleBundle.hpp"

using korvala::ui::ModuleBundle;
using korvala::ui::SignDiagram;
using Region = SignDiagram::BodyRegion;
using namespace std::string_literals;

namespace {

// A bundle holding a few diagram files.
struct FixtureBundle {
    // Must stay declared before the bundle: members are initialised in declaration order, and the
    // bundle's initialiser reads this folder.
    korvala::testing::TempDir dir;
    ModuleBundle bundle = make(dir);

    static ModuleBundle make(const korvala::testing::TempDir& dir) {
        // No folder is created here, so the fixture relies on the atomic write to make the missing
        // parent folders. The content is the text "png", not a real image, which is enough for
        // tests that compare paths and never decode.
        const auto root = dir / "NZSLUI_NZSLUI.bundle" / "Diagrams";
        // The set is chosen for its misfits. The picture for 6.21 has a plausible name that the
        // location table does not hold, and handshape.2.1.1.png lies beside the handshape folder
        // instead of in it, so neither may be found.
        for (const char* file : {"handshape/handshape.1.1.1.png", "handshape/handshape.x.png",
                                 "location/location.1.1.in_front_of_body.png",
                                 "location/location.6.22.back_of_hand.png",
                                 "location/location.6.21.palm.png", "handshape.2.1.1.png"})
            korvala::platform::files::writeAtomically(root / file, "png");
        korvala::platform::files::writeAtomically(dir / "secret.png", "png");
        // The search list names the folder that contains the bundle, not the bundle folder itself.
        return *ModuleBundle::find({QString::fromStdString(dir.path().string())});
    }
};

}  // namespace

TEST(SignDiagram, RegionOfEveryLocationCodeByExactMatch) {
    // The accepted codes sample the edges of the ranges, such as 03 and 09 for the head or 10 and
    // 15 for the body. The refused ones guard against parsing the code as a number: "010" would
    // then read as 10 and land in the body, and "1" or " 1" would pass for "01".
    const std::pair<std::string, std::optional<Region>> cases[] = {
        {"01", Region::inFrontOfBody}, {"02", Region::inFrontOfFace},
        {"03", Region::head},          {"09", Region::head},
        {"10", Region::body},          {"15", Region::body},
        {"16", Region::arm},           {"18", Region::arm},
        {"19", Region::hand},          {"21", Region::hand},
        {"23", Region::hand},          {"00", std::nullopt},
        {"24", std::nullopt},          {"1", std::nullopt},
        {"9", std::nullopt},           {"", std::nullopt},
        {"010", std::nullopt},         {"0a", std::nullopt},
        {" 1", std::nullopt},          {"1 ", std::nullopt},
    };
    for (const auto& [code, region] : cases)
        EXPECT_EQ(SignDiagram::region(code), region) << '"' << code << '"';
}

TEST(SignDiagram, RegionsAreListedInFileNumberOrderWithTheirNames) {
    const std::pair<Region, std::string> names[] = {
        {Region::inFrontOfBody, "In front of the body"},
        {Region::inFrontOfFace, "In front of the face"},
        {Region::head, "Head"},
        {Region::body, "Body"},
        {Region::arm, "Arm"},
        {Region::hand, "Hand"},
    };
    // Stops the test on a size mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(SignDiagram::allBodyRegions.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(SignDiagram::allBodyRegions[i], names[i].first);
        EXPECT_EQ(SignDiagram::rawValue(names[i].first), names[i].second);
        EXPECT_EQ(SignDiagram::bodyRegion(names[i].second), names[i].first);
    }
    // Names match exactly, with no folding of case and no trimming.
    EXPECT_FALSE(SignDiagram::bodyRegion("head"));
    EXPECT_FALSE(SignDiagram::bodyRegion("Head "));

    // Each file name carries its region's position (from 1) and the code without its zero,
    // and the region in the table agrees with the region lookup.
    ASSERT_EQ(SignDiagram::locationFiles().size(), 21U);
    for (const auto& file : SignDiagram::locationFiles()) {
        // A region missing from the list would make the search return the end, giving position 7,
        // which matches no valid prefix.
        const auto position = std::find(SignDiagram::allBodyRegions.begin(),
                                        SignDiagram::allBodyRegions.end(), file.region) -
                              SignDiagram::allBodyRegions.begin() + 1;
        // For code "22" in the hand region, the sixth, the prefix is "location.6.22."; for "01" it
        // is "location.1.1." since the conversion drops the zero. The closing dot keeps 1 from
        // also matching 10.
        const std::string prefix = "location." + std::to_string(position) + "." +
                                   std::to_string(std::stoi(std::string(file.code))) + ".";
        EXPECT_EQ(std::string(file.fileName).rfind(prefix, 0), 0U) << file.fileName;
        EXPECT_TRUE(file.fileName.ends_with(".png"));
        EXPECT_EQ(SignDiagram::region(file.code), file.region) << file.code;
        EXPECT_FALSE(SignDiagram::locationsWithoutDiagram().contains(std::string(file.code)));
    }
    // With the 21 tabled files, these two codes make up the 23 codes from 01 to 23.
    EXPECT_EQ(SignDiagram::locationsWithoutDiagram(), (std::set<std::string>{"21", "23"}));
}

TEST(SignDiagram, LocationFindsOnlyTabledCodesWithAShippedPicture) {
    const FixtureBundle fixture;
    const QString folder = fixture.bundle.folder() + QStringLiteral("/Diagrams/location/");
    // An empty path stands for no result. The entry with a zero byte is three characters long, and
    // its literal is split in two because "\01" would be read as one octal escape.
    const std::pair<std::string, QString> cases[] = {
        {"01", folder + QStringLiteral("location.1.1.in_front_of_body.png")},
        {"22", folder + QStringLiteral("location.6.22.back_of_hand.png")},
        {"02", {}},  // in the table, but no picture shipped
        {"21", {}},  // a picture under a made-up name does not count
        {"23", {}},
        {"1", {}},
        {"../01", {}},
        {"01/", {}},
        {"0\0"s
         "1",
         {}},
        {"", {}},
    };
    for (const auto& [code, path] : cases)
        EXPECT_EQ(SignDiagram::location(code, fixture.bundle).value_or(QString()), path)
            << '"' << code << '"';
}

TEST(SignDiagram, HandshapeFindsAnyShippedCodeAndRejectsPathsBeforeLookingUp) {
    const FixtureBundle fixture;
    const QString folder = fixture.bundle.folder() + QStringLiteral("/Diagrams/handshape/");
    // The code with the zero byte would shrink to "1.1.1", which is shipped, if it were ever cut
    // at the terminator like a C string. It has to be refused as a whole.
    const std::pair<std::string, QString> cases[] = {
        {"1.1.1", folder + QStringLiteral("handshape.1.1.1.png")},
        {"x", folder + QStringLiteral("handshape.x.png")},  // not checked against any list
        {"2.1.1", {}},                                      // not shipped
        {"1.1", {}},
        {"../handshape.2.1.1", {}},  // would climb out of the folder
        {"/../../../secret", {}},
        {"x/..", {}},
        {"1.1.1\0"s
         ".x",
         {}},
        {"", {}},
    };
    for (const auto& [code, path] : cases)
        EXPECT_EQ(SignDiagram::handshape(code, fixture.bundle).value_or(QString()), path)
            << '"' << code << '"';

    // The same code that resolves in the fixture yields nothing here, so the result depends on the
    // bundle passed in.
    EXPECT_FALSE(SignDiagram::handshape("1.1.1", ModuleBundle::fallback()));
    // Building the name needs no bundle and no existing file: 5.1.2 is not in the fixture.
    EXPECT_EQ(SignDiagram::handshapeFileName("5.1.2"), "handshape.5.1.2.png");
}

TEST(SignDiagram, SafeCodes) {
    // Two dots in a row are refused anywhere, even inside "1..1", while a single dot passes. In
    // "1.\\." a backslash separates the dots, so that code is accepted. Empty codes, slashes and
    // zero bytes are refused.
    const std::pair<std::string, bool> cases[] = {
        {"1.1.1", true}, {"01", true},    {"a b", true},     {"", false}, {"/", false},
        {"a/b", false},  {"..", false},   {"1..1", false},   {".", true}, {"\0"s, false},
        {"1\0"s, false}, {"1.\\.", true}, {"1.1.1/", false},
    };
    for (const auto& [code, safe] : cases)
        EXPECT_EQ(SignDiagram::isSafeCode(code), safe) << '"' << code << '"';
}

// The build draws the sample diagrams into the bundle the programs find first.
TEST(SignDiagram, TheSampleDiagramsAreShippedForTheSampleDictionary) {
    for (const char* code : {"1.1.1", "5.1.1", "7.7.1"}) {
        const auto path = SignDiagram::handshape(code);
        // Has to be an assertion that ends the test, since the next line dereferences the path.
        ASSERT_TRUE(path) << code;
        // A null image means the file could not be decoded, so this checks the content and not
        // just that the file exists.
        EXPECT_FALSE(QImage(*path).isNull()) << code;
    }
    for (const auto& file : SignDiagram::locationFiles()) {
        const auto path = SignDiagram::location(file.code);
        ASSERT_TRUE(path) << file.code;
        EXPECT_FALSE(QImage(*path).isNull()) << file.code;
    }
    EXPECT_FALSE(SignDiagram::location("21"));
    EXPECT_FALSE(SignDiagram::handshape("9.9.9"));
}

namespace {

// The targets `make run` builds, as the Makefile lists them (over continued lines).
QStringList runTargets() {
    // If the file cannot be read the text stays empty, the pattern finds nothing and the caller
    // gets an empty list, which it treats as a failure.
    std::ifstream in(KORVALA_SOURCE_DIR "/Makefile");
    std::stringstream text;
    text << in.rdbuf();
    QString makefile = QString::fromStdString(text.str());
    // Joins continued lines first, because the dot in the pattern stops at a line break and would
    // capture just the first line of the list.
    makefile.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
    // The multiline option lets the anchors match at any line of the file. The pattern expects a
    // plain "=" after the name, so changing the Makefile to ":=" would leave the list empty.
    static const QRegularExpression line(QStringLiteral("^RUN_TARGETS\\s*=(.*)$"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(makefile);
    if (!match.hasMatch())
        return {};
    return match.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

}  // namespace

// `make run` builds only its run targets, so each target that fills the share folder must be one
// of them; and what they make there holds a diagram for every handshape and location the shipped
// dictionary names, so no picker shows a placeholder.
TEST(SignDiagram, TheRunTargetsShipEveryDiagramTheShippedDictionaryNames) {
    const QStringList run = runTargets();
    ASSERT_FALSE(run.isEmpty());
    const QStringList share =
        QString::fromUtf8(KORVALA_SHARE_TARGETS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Also keeps the loop below from passing on an empty list.
    EXPECT_TRUE(share.contains(QStringLiteral("korvala_sample_diagrams")));
    for (const QString& target : share)
        EXPECT_TRUE(run.contains(target)) << target.toStdString() << " is not built by make run";

    using namespace korvala::platform::sql;
    // Read-only, so the test cannot alter the dictionary the build produced.
    auto db = Database::open(KORVALA_BUILD_SHARE_DIR "/nzsl.db", OpenMode::readOnly);
    std::set<std::string> handshapes, locations;
    for (const auto& row :
         db->fetchAll("SELECT DISTINCT handshape FROM words WHERE handshape IS NOT NULL AND "
                      "handshape != ''"))
        handshapes.insert(*row["handshape"].text());
    // The first two characters of the identifier are the location code. Null identifiers drop out
    // too, since comparing null with '' is not true in SQL.
    for (const auto& row : db->fetchAll("SELECT DISTINCT SUBSTR(location_identifier, 1, 2) AS code "
                                        "FROM words WHERE location_identifier != ''"))
        locations.insert(*row["code"].text());
    // These floors keep the loops below from passing without checking anything if a query returned
    // next to nothing.
    EXPECT_GT(handshapes.size(), 3u);
    EXPECT_FALSE(locations.empty());
    for (const auto& code : handshapes) {
        const auto path = SignDiagram::handshape(code);
        ASSERT_TRUE(path) << "handshape " << code;
        EXPECT_FALSE(QImage(*path).isNull()) << "handshape " << code;
    }
    for (const auto& code : locations) {
        // Codes 21 and 23 have no picture by rule, so the dictionary may use them without failing
        // the test.
        if (SignDiagram::locationsWithoutDiagram().contains(code))
            continue;
        const auto path = SignDiagram::location(code);
        ASSERT_TRUE(path) << "location " << code;
        EXPECT_FALSE(QImage(*path).isNull()) << "location " << code;
    }
}
