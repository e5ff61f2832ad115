/*
 * Checks how a bundle folder is found among candidate folders and how texts and files are then
 * read from it. Two tests build their bundles in temporary folders, while the last one uses the
 * bundle compiled into the program.
 */
#include "korvala/ui/ModuleBundle.hpp"

#include <gtest/gtest.h>

#include <QLocale>

#include "TempDir.hpp"
#include "korvala/platform/Files.hpp"

using korvala::ui::ModuleBundle;

namespace {

QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

TEST(ModuleBundle, TakesTheFirstCandidateThatHoldsTheBundle) {
    korvala::testing::TempDir first, second, third;
    std::filesystem::create_directories(second / "NZSLUI_NZSLUI.bundle");
    std::filesystem::create_directories(third / "NZSLUI_NZSLUI.bundle");
    // The first folder holds no bundle and is passed over. The second and third both hold one, so
    // the result shows that the order of the candidates decides.
    auto found = ModuleBundle::find({q(first.path()), q(second.path()), q(third.path())});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder(), q(second / "NZSLUI_NZSLUI.bundle"));
    auto onlyLast = ModuleBundle::find({q(first.path()), q(third.path())});
    ASSERT_TRUE(onlyLast);
    EXPECT_EQ(onlyLast->folder(), q(third / "NZSLUI_NZSLUI.bundle"));
    EXPECT_FALSE(ModuleBundle::find({q(first.path())}));
}

TEST(ModuleBundle, TextsComeFromTheTableOrAreTheirOwnKeys) {
    korvala::testing::TempDir dir;
    // The table of the locale the test runs in.
    const std::string table = QLocale().name().toStdString() + ".json";
    // No step of the test makes the strings or diagrams folders, so the write has to create its
    // missing parent folders.
    korvala::platform::files::writeAtomically(dir / "NZSLUI_NZSLUI.bundle" / "strings" / table,
                                              R"({"Search": "Find"})");
    korvala::platform::files::writeAtomically(dir / "NZSLUI_NZSLUI.bundle" / "diagrams" / "a.png",
                                              "x");
    auto bundle = ModuleBundle::find({q(dir.path())});
    ASSERT_TRUE(bundle);
    auto reloaded = ModuleBundle::find({q(dir.path())});
    EXPECT_EQ(reloaded->localised(QStringLiteral("Search")), QStringLiteral("Find"));
    EXPECT_EQ(reloaded->localised(QStringLiteral("Identify")), QStringLiteral("Identify"));
    EXPECT_FALSE(reloaded->resourcePath(QStringLiteral("diagrams/a.png")).isEmpty());
    EXPECT_TRUE(reloaded->resourcePath(QStringLiteral("../a.png")).isEmpty());
    EXPECT_TRUE(reloaded->resourcePath(QStringLiteral("diagrams/none.png")).isEmpty());

    // The fallback has no table behind it, so Search comes back as its own key, where the bundle
    // above answered Find.
    auto fallback = ModuleBundle::fallback();
    EXPECT_TRUE(fallback.isFallback());
    EXPECT_EQ(fallback.localised(QStringLiteral("Search")), QStringLiteral("Search"));
}

TEST(ModuleBundle, TheCompiledInBundleIsFoundOnceAndShared) {
    // Addresses are compared, not contents: both calls have to hand out the same object.
    EXPECT_EQ(&ModuleBundle::shared(), &ModuleBundle::shared());
    EXPECT_FALSE(ModuleBundle::shared().isFallback());
    EXPECT_TRUE(ModuleBundle::find({QStringLiteral(":/")}));
}

}  // namespace
