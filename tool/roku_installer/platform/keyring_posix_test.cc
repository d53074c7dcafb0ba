// The Secret Service form against a real one: gnome-keyring on a session bus
// that each test starts for itself (support/private_keyring.h). Each test
// runs in a process of its own (CTest), since libsecret keeps its first
// connection for the life of the process.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/keyring.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PrivateKeyring;
namespace keyring = platform::keyring;

TEST(Keyring, KeepsRecallsReplacesAndForgetsByTheSerialNumber) {
  PrivateKeyring service;
  ASSERT_TRUE(service.ready()) << service.log();
  service.enter();
  ASSERT_TRUE(keyring::available());

  EXPECT_FALSE(keyring::recallNow("X00400VELVET"));
  ASSERT_TRUE(keyring::keepNow("X00400VELVET", keyring::entryLabel("Living Room", "X00400VELVET"),
                               "first"));
  ASSERT_TRUE(keyring::keepNow("X00400VELVET", "again", "p\xC3\xA4ss word"));
  ASSERT_TRUE(keyring::keepNow("Y00500OTHER", "another player", "other"));
  // Read back by the service's own client: one entry per serial number.
  EXPECT_EQ(service.lookup("X00400VELVET"), "p\xC3\xA4ss word");
  const auto recalled = keyring::recallNow("X00400VELVET");
  ASSERT_TRUE(recalled);
  EXPECT_EQ(recalled->view(), "p\xC3\xA4ss word");

  EXPECT_TRUE(keyring::forgetNow("X00400VELVET"));
  EXPECT_FALSE(keyring::recallNow("X00400VELVET"));
  EXPECT_EQ(service.lookup("Y00500OTHER"), "other");
}

TEST(Keyring, ForgetAllCountsAndRemovesOnlyItsOwnEntries) {
  PrivateKeyring service;
  ASSERT_TRUE(service.ready()) << service.log();
  service.enter();
  ASSERT_TRUE(keyring::keepNow("A1", "one", "1111"));
  ASSERT_TRUE(keyring::keepNow("B2", "two", "2222"));
  // Someone else's entry with the same attribute name.
  ASSERT_EQ(std::system("printf other | secret-tool store --label=theirs app elsewhere "
                        "serial-number A1"),
            0);

  EXPECT_EQ(keyring::forgetAllNow(), 2u);
  EXPECT_FALSE(keyring::recallNow("A1"));
  EXPECT_FALSE(keyring::recallNow("B2"));
  EXPECT_EQ(std::system("secret-tool lookup app elsewhere >/dev/null"), 0);
  EXPECT_EQ(keyring::forgetAllNow(), 0u);
}

// The three ways a user has no keyring: no session bus at all (a headless
// machine; nothing may start one), a bus without a Secret Service, a
// collection left locked.
TEST(Keyring, NoneWithoutASessionBus) {
  const testing_support::TempDir runtime;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_FALSE(keyring::available());
  EXPECT_FALSE(keyring::keepNow("X00400VELVET", "label", "1234"));
  EXPECT_FALSE(keyring::recallNow("X00400VELVET"));
  EXPECT_EQ(keyring::forgetAllNow(), 0u);
}

TEST(Keyring, SwitchedOffByTheEnvironmentEvenWhenThere) {
  PrivateKeyring service;
  ASSERT_TRUE(service.ready()) << service.log();
  service.enter();
  ASSERT_TRUE(keyring::keepNow("A1", "one", "1111"));
  ::setenv("ROKU_INSTALLER_KEYRING", "off", 1);
  EXPECT_FALSE(keyring::available());
  EXPECT_EQ(keyring::forgetAllNow(), 0u);
  EXPECT_EQ(service.lookup("A1"), "1111");
  ::unsetenv("ROKU_INSTALLER_KEYRING");
}

class KeyringMissing : public testing::TestWithParam<PrivateKeyring::Kind> {};

TEST_P(KeyringMissing, IsNotAvailable) {
  PrivateKeyring service(GetParam());
  ASSERT_TRUE(service.ready()) << service.log();
  service.enter();
  EXPECT_FALSE(keyring::available());
  EXPECT_FALSE(keyring::recallNow("X00400VELVET"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyringMissing,
                         testing::Values(PrivateKeyring::Kind::noService,
                                         PrivateKeyring::Kind::locked),
                         [](const auto& info) {
                           return info.param == PrivateKeyring::Kind::noService ? "NoService"
                                                                                : "Locked";
                         });

}  // namespace
