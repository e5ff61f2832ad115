#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "SavedFixture.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/saved/SavedSignsViews.hpp"

namespace korvala::ui {
namespace {

// The shipped sample dictionary holds the empty screens' signs, with their pictures.
std::shared_ptr<data::DictionaryStore> sampleDictionary(const std::filesystem::path& folder) {
    return data::DictionaryStore::installing(
        std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "nzsl.db",
        data::DatabaseLocation(folder / "Dictionary"));
}

class EmptyStateSignTest : public testing::SavedFixture {
  protected:
    korvala::testing::TempDir folder{"korvala-empty-sign"};
    EmptyStateSign::Source source() {
        return {&dictionary,
                media::IllustrationStore(std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "signs"),
                &mainThread, &worker};
    }
};

TEST_F(EmptyStateSignTest, TheScreensSignReplacesItsSymbolOnceLoaded) {
    dictionary.set(nullptr);
    SavedSignsEmptyState state(SavedSignsKind::recent);
    state.usePictures(source());
    settle();
    EXPECT_EQ(state.view()->icon(), "clock");  // no dictionary yet
    ASSERT_TRUE(state.picture());
    EXPECT_FALSE(state.picture()->hasPicture());

    dictionary.set(sampleDictionary(folder.path()));
    settle();
    ASSERT_TRUE(state.picture()->hasPicture());
    EXPECT_EQ(state.view()->icon(), "");
    EXPECT_EQ(state.picture()->illustration()->accessibleName(), "The NZSL sign for recent");
    EXPECT_EQ(state.picture()->illustration()->boxHeight(), 120.0);
    auto* illustration = state.picture()->illustration();
    if (illustration->content() != SignIllustration::Content::picture) {
        QEventLoop wait;  // the picture file is read off the main thread
        QObject::connect(illustration, &SignIllustration::loaded, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    EXPECT_EQ(illustration->content(), SignIllustration::Content::picture);
    state.resize(420, 480);
    state.show();
    QApplication::processEvents();
    EXPECT_FALSE(korvala::testing::saveScreen(state, "recent-empty-with-sign").isEmpty());

    state.setKind(SavedSignsKind::listGone);  // its own symbol, no sign
    EXPECT_EQ(state.picture(), nullptr);
    EXPECT_EQ(state.view()->icon(), "questionmark.circle");
}

TEST_F(EmptyStateSignTest, ADictionaryWithoutTheSignKeepsTheSymbol) {
    SavedSignsEmptyState state(SavedSignsKind::emptyList);  // the test fixture lacks 1359
    state.usePictures(source());
    settle();
    EXPECT_FALSE(state.picture()->hasPicture());
    EXPECT_EQ(state.view()->icon(), "list.bullet");
}

}  // namespace
}  // namespace korvala::ui
