// Runs against a real Secret Service when one answers on the session bus (the test runner
// starts a private bus and keyring); skipped otherwise. Items go into the keyring's in-memory
// "session" collection under service names unique to this run, so no real secret can be read,
// changed or removed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "korvala/platform/SecretServiceStore.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/InstallIdentifier.hpp"

namespace korvala::practice {
namespace {

std::string uniqueService(const char* what) {
    return std::string("nz.korvala.test.") + what + "." + std::to_string(::getpid()) + "." +
           platform::Uuid::random().string();
}

class SecretServiceStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus)
            GTEST_SKIP() << "no session bus";
        const platform::SecretItem probe{uniqueService("probe"), "probe"};
        if (!store->save(probe, "probe",
                         platform::SecretAccessibility::whenUnlockedThisDeviceOnly)) {
            GTEST_SKIP() << "no Secret Service answers";
        }
        store->remove(probe);
    }

    std::shared_ptr<platform::SecretServiceStore> store =
        std::make_shared<platform::SecretServiceStore>("session");
};

TEST_F(SecretServiceStoreTest, ApiKeyIsStoredReplacedReadAndDeleted) {
    APIKeyStore keys(uniqueService("practice"), "scoring-api-key", store);
    EXPECT_FALSE(keys.hasKey());
    ASSERT_TRUE(keys.save(" sk-first\n"));
    EXPECT_EQ(keys.key(), "sk-first");
    ASSERT_TRUE(keys.save("sk-second"));
    EXPECT_EQ(keys.key(), "sk-second");
    EXPECT_TRUE(keys.delete_());
    EXPECT_EQ(keys.key(), std::nullopt);
    EXPECT_TRUE(keys.delete_());
}

TEST_F(SecretServiceStoreTest, InstallIdentifierIsStoredKeptReplacedAndDeleted) {
    InstallIdentifier install(uniqueService("install"), "install-id", store);
    const auto first = install.identifier();
    ASSERT_TRUE(first);
    EXPECT_EQ(install.identifier(), first);

    const platform::SecretItem item{install.service(), install.account()};
    ASSERT_TRUE(store->save(item, "garbled",
                            platform::SecretAccessibility::afterFirstUnlockThisDeviceOnly));
    const auto replaced = install.identifier();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, first);
    EXPECT_TRUE(platform::Uuid::parse(*replaced));
    EXPECT_EQ(store->read(item).data, *replaced);

    EXPECT_TRUE(install.delete_());
    EXPECT_EQ(store->read(item).status, platform::SecretLookup::Status::notFound);
}

TEST_F(SecretServiceStoreTest, ReplacingKeepsOneItemAndBinaryDataRoundTrips) {
    const platform::SecretItem item{uniqueService("raw"), "raw"};
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(
        store->save(item, "old", platform::SecretAccessibility::whenUnlockedThisDeviceOnly));
    ASSERT_TRUE(
        store->save(item, bytes, platform::SecretAccessibility::whenUnlockedThisDeviceOnly));
    const auto lookup = store->read(item);
    EXPECT_EQ(lookup.status, platform::SecretLookup::Status::found);
    EXPECT_EQ(lookup.data, bytes);
    EXPECT_EQ(store->remove(item), platform::SecretRemoval::removed);
    // A second removal finds nothing: the replace left no stale copy behind.
    EXPECT_EQ(store->remove(item), platform::SecretRemoval::notFound);
}

}  // namespace
}  // namespace korvala::practice
