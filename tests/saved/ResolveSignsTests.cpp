#include <stdexcept>

#include "SavedFixture.hpp"
#include "korvala/ui/saved/ResolveSigns.hpp"

namespace korvala::ui {
namespace {

using State = ResolveSigns::RowState;
using Ids = std::vector<std::int64_t>;

class ResolveSignsTest : public testing::SavedFixture {
  protected:
    int queries = 0;
    bool failing = false;
    ResolveSigns resolver{dictionary, mainThread, worker,
                          [this](data::DictionaryStore& store, const Ids& ids) {
                              ++queries;
                              if (failing)
                                  throw std::runtime_error("database is locked");
                              return store.summaries(ids);
                          }};
};

TEST_F(ResolveSignsTest, RowsArePendingUntilAnAnswerThenResolvedOrMissing) {
    resolver.setIds({2, 999, 2});
    EXPECT_EQ(resolver.state(2), State::pending);
    EXPECT_EQ(resolver.state(999), State::pending);
    settle();
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(resolver.resolved().size(), 1u);  // the repeat resolves once
    EXPECT_EQ(resolver.state(2), State::resolved);
    EXPECT_EQ(resolver.summary(2)->gloss, "tea");
    EXPECT_EQ(resolver.state(999), State::missing);
    EXPECT_EQ(resolver.summary(999), nullptr);

    // An id added later waits for its own answer instead of claiming to be gone.
    resolver.setIds({2, 999, 3});
    EXPECT_EQ(resolver.state(3), State::pending);
    EXPECT_EQ(resolver.state(999), State::missing);
    settle();
    EXPECT_EQ(resolver.summary(3)->gloss, "coffee");
    resolver.setIds({2, 999, 3});  // the same key starts nothing
    EXPECT_FALSE(resolver.isRunning());
    EXPECT_EQ(queries, 2);
}

TEST_F(ResolveSignsTest, AFailedQueryOrNoDictionaryKeepsTheMap) {
    resolver.setIds({1, 2});
    settle();
    ASSERT_EQ(resolver.resolved().size(), 2u);
    failing = true;
    resolver.setIds({1, 2, 3});
    settle();
    EXPECT_EQ(resolver.resolved().size(), 2u);
    EXPECT_EQ(resolver.state(1), State::resolved);
    EXPECT_EQ(resolver.state(3), State::pending);
    EXPECT_TRUE(resolver.hasFailed());  // the screens say the signs could not be read

    failing = false;
    dictionary.set(nullptr);
    resolver.setIds({3, 4});
    settle();
    EXPECT_EQ(resolver.state(3), State::pending);
    EXPECT_EQ(resolver.state(1), State::resolved);  // nothing is written without a dictionary
    dictionary.set(testing::sharedDictionary());    // the key changes: a new run
    settle();
    EXPECT_EQ(resolver.state(3), State::resolved);
    EXPECT_EQ(resolver.state(4), State::resolved);
    EXPECT_EQ(resolver.state(1), State::pending);
    EXPECT_FALSE(resolver.hasFailed());
}

TEST_F(ResolveSignsTest, AnOvertakenRunIsDroppedAndNoIdsAskNothing) {
    int changes = 0;
    QObject::connect(&resolver, &ResolveSigns::changed, [&] { ++changes; });
    resolver.setIds({1});
    resolver.setIds({999});  // the first answer is still waiting on the main thread
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(resolver.state(1), State::pending);
    EXPECT_EQ(resolver.state(999), State::missing);

    const int asked = queries;
    resolver.setIds({});
    EXPECT_EQ(queries, asked);
    EXPECT_TRUE(resolver.resolved().empty());
    EXPECT_EQ(resolver.state(999), State::pending);
}

}  // namespace
}  // namespace korvala::ui
