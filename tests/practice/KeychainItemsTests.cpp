#include <gtest/gtest.h>

#include <memory>

#include "ScoringPrinters.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/InstallIdentifier.hpp"

namespace korvala::practice {
namespace {

const platform::SecretItem kKeyItem{"nz.korvala.practice", "scoring-api-key"};
const platform::SecretItem kInstallItem{"nz.korvala.install", "install-id"};

bool isLowerCaseUuid(const std::string& text) {
    if (!platform::Uuid::parse(text))
        return false;
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return false;
    return true;
}

struct KeychainTest : ::testing::Test {
    std::shared_ptr<platform::MemorySecretStore> store =
        std::make_shared<platform::MemorySecretStore>();
    APIKeyStore keys = APIKeyStore::standard(store);
    InstallIdentifier install = InstallIdentifier::standard(store);
};

TEST_F(KeychainTest, StandardItemsUseTheirServiceAndAccount) {
    EXPECT_EQ(keys.service(), "nz.korvala.practice");
    EXPECT_EQ(keys.account(), "scoring-api-key");
    EXPECT_EQ(install.service(), "nz.korvala.install");
    EXPECT_EQ(install.account(), "install-id");
}

TEST_F(KeychainTest, SavedKeyIsTrimmedAndReplacesTheOldOne) {
    EXPECT_TRUE(keys.save("  sk-first \n"));
    EXPECT_EQ(keys.key(), "sk-first");
    EXPECT_EQ(store->accessibility(kKeyItem),
              platform::SecretAccessibility::whenUnlockedThisDeviceOnly);
    EXPECT_TRUE(keys.save("sk-second"));
    EXPECT_EQ(keys.key(), "sk-second");
    EXPECT_TRUE(keys.hasKey());
    EXPECT_TRUE(keys.delete_());
    EXPECT_FALSE(keys.hasKey());
    EXPECT_EQ(store->itemCount(), 0u);
}

TEST_F(KeychainTest, SavingBlankTextRemovesTheKey) {
    EXPECT_TRUE(keys.save(" \n\t"));  // nothing stored: still a success
    ASSERT_TRUE(keys.save("sk-live"));
    EXPECT_TRUE(keys.save("   "));
    EXPECT_EQ(keys.key(), std::nullopt);
    EXPECT_TRUE(keys.delete_());  // nothing stored
}

TEST_F(KeychainTest, FailedSaveKeepsTheStoredKey) {
    ASSERT_TRUE(keys.save("sk-kept"));
    store->setFailsSaves(true);
    EXPECT_FALSE(keys.save("sk-new"));
    store->setFailsSaves(false);
    EXPECT_EQ(keys.key(), "sk-kept");
}

TEST_F(KeychainTest, UnreadableKeysReadAsNone) {
    store->put(kKeyItem, "\xff\xfe not utf-8");
    EXPECT_EQ(keys.key(), std::nullopt);
    ASSERT_TRUE(keys.save("sk-ok"));
    store->setFailsReads(true);
    EXPECT_EQ(keys.key(), std::nullopt);
    store->setFailsRemovals(true);
    EXPECT_FALSE(keys.delete_());
    EXPECT_FALSE(keys.save(""));
}

TEST_F(KeychainTest, InstallIdentifierIsMadeOnceAndThenKept) {
    const auto first = install.identifier();
    ASSERT_TRUE(first);
    EXPECT_TRUE(isLowerCaseUuid(*first)) << *first;
    EXPECT_EQ(install.identifier(), first);
    EXPECT_EQ(store->accessibility(kInstallItem),
              platform::SecretAccessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_TRUE(install.delete_());
    const auto second = install.identifier();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(install.delete_());
    EXPECT_TRUE(install.delete_());
}

TEST_F(KeychainTest, StoredIdentifiersAreKeptOrReplacedByTheirForm) {
    const struct {
        const char* stored;
        bool kept;
    } cases[] = {
        {"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D", true},
        {"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", true},
        {"not a uuid", false},
        {"", false},
        {"{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}", false},
        {"0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d", false},
    };
    for (const auto& c : cases) {
        store->put(kInstallItem, c.stored);
        const auto id = install.identifier();
        ASSERT_TRUE(id) << c.stored;
        if (c.kept) {
            EXPECT_EQ(*id, c.stored);
        } else {
            EXPECT_TRUE(isLowerCaseUuid(*id)) << c.stored;
            EXPECT_EQ(store->read(kInstallItem).data, *id);
        }
    }
}

TEST_F(KeychainTest, UnreadableKeyringNeverMintsANewIdentifier) {
    store->put(kInstallItem, "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    store->setFailsReads(true);
    EXPECT_EQ(install.identifier(), std::nullopt);
    EXPECT_EQ(store->saveCount(), 0u);
    store->setFailsReads(false);
    EXPECT_EQ(install.identifier(), "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
}

TEST_F(KeychainTest, RefusedStoreOfANewIdentifierGivesNone) {
    store->setFailsSaves(true);
    EXPECT_EQ(install.identifier(), std::nullopt);
    EXPECT_EQ(store->itemCount(), 0u);
}

}  // namespace
}  // namespace korvala::practice
