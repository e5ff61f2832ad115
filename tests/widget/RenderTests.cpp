// PNG probes of `render`: the ground colour per scheme, the ink on the illustration, the quiz
// button only while hidden, and the hit map. A few renders are kept as test artefacts.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>

#include "WidgetTestSupport.hpp"
#include "korvala/platform/Files.hpp"

namespace korvala::testing {
namespace {

using nlohmann::json;

// One finished render: the command's JSON answer and the picture it wrote. Tests give positions in
// the widget's own units, the same as in the hit map, and the scale turns them into pixels.
struct Render {
    json answer;
    QImage image;
    double scale = 1;
    // At a scale of 2, (4, 85) reads pixel (8, 170). The position must lie inside the widget: x =
    // 170 on a small one is already one pixel past the edge, where QImage returns an invalid
    // colour.
    QColor at(double x, double y) const {
        return image.pixelColor(static_cast<int>(std::lround(x * scale)),
                                static_cast<int>(std::lround(y * scale)));
    }
};

// Each channel may differ by up to the tolerance, inclusive. Alpha counts as well, so a
// see-through pixel does not pass for an opaque colour of the same red, green and blue.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// About (92, 184, 205) in 8-bit channels, and the dark ground below about (14, 95, 115); both are
// opaque.
const QColor kPale = QColor::fromRgbF(0.361f, 0.722f, 0.804f);
const QColor kDeep = QColor::fromRgbF(0.055f, 0.373f, 0.451f);

void keepArtefact(const std::filesystem::path& png, const std::string& name) {
    try {
        platform::files::copyAtomically(png,
                                        std::filesystem::path(KORVALA_WIDGET_ARTEFACTS_DIR) / name);
    } catch (const std::exception&) {
        // Artefacts are for a person to look at; a failure to keep one fails no test.
    }
}

// Every test starts with the dictionary and the planned days stored, so its renders have a sign to
// show without a server.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.installDictionary();
        fixture.storeFeed(threePlannedDays());
    }

    // Runs the command with the clock at kEvening, while `at` picks the moment drawn. The file
    // name leaves `at` out, so a second render of the same kind, family and scheme overwrites the
    // first file; the earlier Render keeps its picture, which is already in memory.
    Render render(const std::string& kind, const std::string& family, const std::string& scheme,
                  const std::string& at = kEvening) {
        const auto out = fixture.path(kind + "-" + family + "-" + scheme + ".png");
        Render r;
        r.answer = fixture.offline(kEvening, {"render", kind, "--family", family, "--scheme",
                                              scheme, "--at", at, "--out", out.string()});
        // One fixed pixel format, so that the probes do not depend on how the PNG was encoded.
        r.image =
            QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_ARGB32);
        r.scale = r.answer["scale"].get<double>();
        // An ASSERT cannot stand here: it returns without a value, and this function returns a
        // Render.
        EXPECT_FALSE(r.image.isNull());
        return r;
    }

    WidgetContainer fixture;
};

TEST_F(RenderTest, TheGroundFollowsTheSchemeAndTheIllustrationIsInkWithoutItsWhiteGround) {
    struct Case {
        const char* scheme;
        QColor ground;
        QColor ink;
    };
    for (const Case& c : {Case{"light", kPale, Qt::black}, Case{"dark", kDeep, Qt::white}}) {
        SCOPED_TRACE(c.scheme);
        const Render r = render("SignOfTheDay", "small", c.scheme);
        EXPECT_EQ(r.image.width(), static_cast<int>(170 * r.scale));
        EXPECT_TRUE(near(r.at(4, 85), c.ground)) << r.at(4, 85).name().toStdString();
        // The drawing's black disk sits at the centre of the illustration block, which fills
        // the width above the glosses.
        EXPECT_TRUE(near(r.at(85, 69), c.ink)) << r.at(85, 69).name().toStdString();
        // Its white ground is dropped: the widget's ground shows through.
        EXPECT_TRUE(near(r.at(32, 16), c.ground)) << r.at(32, 16).name().toStdString();
    }
}

TEST_F(RenderTest, ATransparentGroundNeverTurnsIntoInk) {
    // The 19th's sign has a drawing on a transparent ground.
    const Render r = render("SignOfTheDay", "small", "light", kRollover19);
    // Stops here if another sign is shown, since the probes below would then say nothing about a
    // transparent drawing.
    ASSERT_EQ(r.answer["entry"]["gloss"], "tea");
    // Transparent pixels often carry black as their colour, so a conversion that looked at
    // darkness alone would paint this spot as ink.
    EXPECT_TRUE(near(r.at(32, 16), kPale)) << r.at(32, 16).name().toStdString();
    EXPECT_TRUE(near(r.at(85, 69), Qt::black));
}

TEST_F(RenderTest, TheHitMapCarriesTheDeepLinkAndThePlaceholderHasNone) {
    const Render medium = render("SignOfTheDay", "medium", "light");
    // The size is in widget units, not in the pixels of the picture.
    EXPECT_EQ(medium.answer["size"], json::parse("[364.0, 170.0]"));
    EXPECT_EQ(medium.answer["hitMap"], json::parse(R"([{"rect": [0.0, 0.0, 364.0, 170.0],
                                                        "url": "korvala://sign/1"}])"));
    // The path repeats the name pattern of render(). If the two drift apart the copy fails, and
    // keepArtefact swallows that without a word.
    keepArtefact(fixture.path("SignOfTheDay-medium-light.png"), "sign-of-the-day-medium-light.png");

    // The 25th lies outside the planned days, which brings up the placeholder.
    const Render placeholder = render("SignOfTheDay", "small", "dark", "2026-12-25T00:00:00Z");
    EXPECT_EQ(placeholder.answer["entry"]["gloss"], "kia ora");
    // An empty array, which json does not hold equal to null: the key must be there even with
    // nothing to click.
    EXPECT_EQ(placeholder.answer["hitMap"], json::array());
}

TEST_F(RenderTest, TheQuizShowsItsButtonOnlyWhileHidden) {
    const Render hidden = render("SignQuiz", "small", "dark");
    const json& regions = hidden.answer["hitMap"];
    ASSERT_EQ(regions.size(), 2u);
    // The button takes its clicks before the widget's link.
    EXPECT_EQ(regions[0]["intent"],
              json::parse(R"({"name": "RevealSignIntent", "day": "2026-12-18"})"));
    EXPECT_EQ(regions[1]["url"], "korvala://sign/1");
    const auto rect = regions[0]["rect"];
    // Three units in from the left edge at half height, to hit the button's fill rather than the
    // label in its middle. A rect of [10, 120, 150, 30] would be probed at (13, 135).
    const double bx = rect[0].get<double>() + 3,
                 by = rect[1].get<double>() + rect[3].get<double>() / 2;
    // The wider tolerance makes this check stricter: some channel must differ from the ground by
    // more than 8.
    EXPECT_FALSE(near(hidden.at(bx, by), kDeep, 8)) << "the button's fill";
    // Kept before the second render, which writes to the same path.
    keepArtefact(fixture.path("SignQuiz-small-dark.png"), "sign-quiz-hidden-dark.png");

    // The reveal is stored in the container, where the next render finds it.
    fixture.offline(kEvening, {"perform", "RevealSignIntent", "--day", "2026-12-18"});
    const Render revealed = render("SignQuiz", "small", "dark");
    EXPECT_EQ(revealed.answer["hitMap"], json::parse(R"([{"rect": [0.0, 0.0, 170.0, 170.0],
                                                          "url": "korvala://sign/1"}])"));
    // The same spot as before, taken from the hidden render because the revealed one has no button
    // region to measure.
    EXPECT_TRUE(near(revealed.at(bx, by), kDeep)) << "no button once revealed";
    keepArtefact(fixture.path("SignQuiz-small-dark.png"), "sign-quiz-revealed-dark.png");
}

TEST_F(RenderTest, ABadRequestWritesNoFile) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const auto out = fixture.path("bad.png").string();
    const Case cases[] = {
        {"unknown family", {"render", "SignOfTheDay", "--family", "large", "--out", out}},
        {"quiz in medium", {"render", "SignQuiz", "--family", "medium", "--out", out}},
        {"unknown scheme", {"render", "SignOfTheDay", "--scheme", "sepia", "--out", out}},
        {"bad date", {"render", "SignOfTheDay", "--at", "tomorrow", "--out", out}},
        {"unknown kind", {"render", "SignOfTheDayControl", "--out", out}},
        {"no folder", {"render", "SignOfTheDay", "--out", fixture.path("missing/w.png").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run directly, because render() would go on to read a picture and a scale that a refused
        // request does not give.
        const CommandResult result = fixture.run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("korvala-widgets: "), std::string::npos);
    }
    // The first five cases share this path, so one look after the loop covers them all.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RenderTest, ARenderReplacesAnEarlierFileWhole) {
    const auto out = fixture.path("again.png");
    // Seeded with text that is no image, so the picture loads below only if the render really
    // replaced the file.
    platform::files::writeAtomically(out, "not a picture");
    fixture.offline(kEvening, {"render", "SignOfTheDay", "--out", out.string()});
    EXPECT_FALSE(QImage(QString::fromStdString(out.string())).isNull());
    std::size_t files = 0;
    // Counts the direct entries of the folder, directories included, without going into them.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(out.parent_path()))
        ++files;
    EXPECT_EQ(files, 3u) << "container, resources, the picture; no temporary file left";
}

}  // namespace
}  // namespace korvala::testing
