/*
 * Checks which of four scorers is chosen and what the choice costs. A ready on-device model wins,
 * then the remote scorer if it is offered and a key is stored, then the hosted one if offered, and
 * self-assessment is what remains. Secret store counters show that choosing reads no more than it
 * needs and creates nothing. The last test covers the step before the choice, where an environment
 * variable can make a ready model count as ineligible.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "FakeHttpClient.hpp"
#include "korvala/practice/ScorerSelection.hpp"

namespace korvala::practice {
namespace {

using A = OnDeviceScorer::Availability;

// Reports a usable model but cannot open a session, so a choice that tried to start one would
// throw and fail the test.
class ReadyProvider final : public LanguageModelProvider {
  public:
    LanguageModelAvailability availability() const override {
        return LanguageModelAvailability::available();
    }
    std::unique_ptr<LanguageModelSession> makeSession(const std::string&) override {
        throw LanguageModelError("not used here");
    }
};

// Members are initialised in the order they are declared, so secrets and http must stay above the
// scorers built from them.
struct ScorerSelectionTest : ::testing::Test {
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<korvala::testing::FakeHttpClient> http =
        std::make_shared<korvala::testing::FakeHttpClient>();
    // Holds the store that secrets points to at this moment. Assigning a new store to secrets
    // later does not reach this scorer, so a test that swaps the store has to rebuild it.
    RemoteScorer remote{APIKeyStore::standard(secrets), "model-x", http};
    HostedScorer hosted{"https://web.example.test/daily/score",
                        InstallIdentifier::standard(secrets), http,
                        [] { return std::string("2025-01-01"); }};
    // Without a rating it can be chosen, but asking it for a score would throw.
    SelfAssessmentScorer self{std::nullopt};

    void storeKey() { ASSERT_TRUE(APIKeyStore::standard(secrets).save("sk-key")); }
};

TEST_F(ScorerSelectionTest, ChoiceTable) {
    // Rows two and three differ only in the hosted offer and show that remote goes first. The next
    // two each take away one thing remote needs, the key or the offer, and land on hosted.
    const struct {
        A availability;
        bool keyStored;
        bool offerRemote;
        bool offerHosted;
        ScorerName chosen;
    } cases[] = {
        {A::ready, true, true, true, ScorerName::onDevice},
        {A::modelNotReady, true, true, false, ScorerName::remote},
        {A::modelNotReady, true, true, true, ScorerName::remote},
        {A::deviceNotEligible, false, true, true, ScorerName::hosted},
        {A::deviceNotEligible, true, false, true, ScorerName::hosted},
        {A::unavailable, false, false, false, ScorerName::selfAssessment},
        {A::appleIntelligenceNotEnabled, false, true, false, ScorerName::selfAssessment},
    };
    for (const auto& c : cases) {
        // A key saved for an earlier row would carry over, so each row gets an empty store. The
        // remote scorer is then rebuilt on it, and storeKey must come after both.
        secrets = std::make_shared<platform::MemorySecretStore>();
        remote = RemoteScorer(APIKeyStore::standard(secrets), "model-x", http);
        if (c.keyStored)
            storeKey();
        const auto selection = ScorerSelection::choose(
            c.availability, c.offerRemote ? std::optional(remote) : std::nullopt,
            c.offerHosted ? std::optional(hosted) : std::nullopt, self);
        EXPECT_EQ(selection.name(), c.chosen) << static_cast<int>(c.availability);
        EXPECT_EQ(selection.scorer->name(), c.chosen);
        if (c.chosen == ScorerName::onDevice) {
            EXPECT_EQ(selection.onDeviceUnavailable, std::nullopt);
        } else {
            // The selection keeps the reason the on-device model was passed over, unchanged,
            // whichever scorer takes its place.
            EXPECT_EQ(selection.onDeviceUnavailable, c.availability);
        }
        EXPECT_EQ(selection.scorer->revealsReferenceFirst(),
                  c.chosen == ScorerName::selfAssessment);
    }
}

TEST_F(ScorerSelectionTest, ReadyModelLooksAtNothingElse) {
    storeKey();
    // Counted after storeKey, so the comparison below sees only what choose() reads.
    const std::size_t reads = secrets->readCount();
    const auto provider = std::make_shared<ReadyProvider>();
    const auto selection = ScorerSelection::choose(A::ready, remote, hosted, self, provider);
    EXPECT_EQ(secrets->readCount(), reads);
    // The cast proves the concrete type, which name() alone would not, and gives access to the
    // provider. The assertion must come before the pointer is used.
    const auto* onDevice = dynamic_cast<const OnDeviceScorer*>(selection.scorer.get());
    ASSERT_NE(onDevice, nullptr);
    EXPECT_EQ(onDevice->provider(), provider);
}

TEST_F(ScorerSelectionTest, RemoteChoiceReadsTheKeyringOnceAndHostedNever) {
    storeKey();
    const std::size_t before = secrets->readCount();
    EXPECT_EQ(ScorerSelection::choose(A::unavailable, remote, hosted, self).name(),
              ScorerName::remote);
    // One read tells whether a key exists. A second would mean another trip to the keyring for the
    // same answer.
    EXPECT_EQ(secrets->readCount(), before + 1);
    // Starts the counters at zero. The fixture's hosted scorer still holds the old store, so a new
    // one is built here.
    secrets = std::make_shared<platform::MemorySecretStore>();
    const HostedScorer fresh{"https://web.example.test/daily/score",
                             InstallIdentifier::standard(secrets), http,
                             [] { return std::string("2025-01-01"); }};
    const auto selection = ScorerSelection::choose(A::unavailable, std::nullopt, fresh, self);
    EXPECT_EQ(selection.name(), ScorerName::hosted);
    EXPECT_EQ(secrets->readCount(), 0u);
    // An install identifier is created when it is first asked for, so an empty store shows that
    // choosing the hosted scorer does not ask for it.
    EXPECT_EQ(secrets->itemCount(), 0u);
}

TEST_F(ScorerSelectionTest, SelfAssessmentKeepsTheRating) {
    const auto selection = ScorerSelection::choose(A::unavailable, std::nullopt, std::nullopt,
                                                   SelfAssessmentScorer(4));
    // The rating survives the copy into the selection, and the empty strings do no harm because
    // this scorer ignores both.
    EXPECT_EQ(selection.scorer->score("", "").score, 4);
}

TEST(ScorerEnvironment, OnlyTheExactValueSelfOverridesTheModel) {
    const ReadyProvider ready;
    // The match is exact in letter case and spaces: "Self" and "self " leave the model ready.
    // Other scorer names such as "remote" have no effect either.
    const struct {
        std::optional<std::string> value;
        A availability;
    } cases[] = {
        {std::nullopt, A::ready}, {"self", A::deviceNotEligible},
        {"Self", A::ready},       {" self", A::ready},
        {"self ", A::ready},      {"", A::ready},
        {"remote", A::ready},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> variables;
        // Leaves the variable unset for nullopt, which is a different case from setting it to an
        // empty string.
        if (c.value)
            variables["KORVALA_SCORER"] = *c.value;
        const EnvironmentReader environment =
            [variables](std::string_view name) -> std::optional<std::string> {
            // A std::map with the default comparator cannot be searched by string_view, so the
            // name is copied into a string first.
            const auto found = variables.find(std::string(name));
            if (found == variables.end())
                return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(ScorerSelection::onDeviceAvailability(ready, environment), c.availability)
            << c.value.value_or("<unset>");
    }
    // With no override the provider's own answer comes through. It equals the value "self" gives,
    // so the two routes cannot be told apart by the result.
    EXPECT_EQ(ScorerSelection::onDeviceAvailability(UnavailableLanguageModelProvider(),
                                                    [](std::string_view) { return std::nullopt; }),
              A::deviceNotEligible);
}

}  // namespace
}  // namespace korvala::practice
