// The Credential Manager form, under wine as on Windows: the entries are
// generic credentials of the test's user; each test removes what it made.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include "platform/keyring.h"

namespace {

namespace keyring = platform::keyring;

// Entries outlive the process, so whatever an interrupted run left is cleared first; otherwise the
// final count of 1 would be off.
TEST(KeyringWindows, KeepsRecallsReplacesAndForgets) {
  ASSERT_TRUE(keyring::available());
  (void)keyring::forgetAllNow();
  EXPECT_FALSE(keyring::recallNow("X00400VELVET"));
  ASSERT_TRUE(keyring::keepNow("X00400VELVET", keyring::entryLabel("Living Room", "X00400VELVET"),
                               "first"));
  // The target name is built from the serial number alone, so this overwrites the first entry
  // despite the new label. The password is 10 bytes for 9 characters, which shows that bytes are
  // kept, not characters.
  ASSERT_TRUE(keyring::keepNow("X00400VELVET", "again", "p\xC3\xA4ss word"));
  ASSERT_TRUE(keyring::keepNow("Y00500OTHER", "another player", "other"));

  // Read back with the system's own call: the name, the bytes, the label.
  PCREDENTIALW raw = nullptr;
  // The name is spelled out here, so a changed prefix, which would leave stored passwords
  // unreachable, fails the test.
  ASSERT_TRUE(::CredReadW(L"VelvetCast Roku installer/X00400VELVET", CRED_TYPE_GENERIC, 0, &raw));
  // The blob carries its length and no terminating NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->CredentialBlob),
                        raw->CredentialBlobSize),
            "p\xC3\xA4ss word");
  EXPECT_EQ(std::wstring(raw->Comment), L"again");
  ::CredFree(raw);

  const auto recalled = keyring::recallNow("X00400VELVET");
  ASSERT_TRUE(recalled);
  EXPECT_EQ(recalled->view(), "p\xC3\xA4ss word");

  EXPECT_TRUE(keyring::forgetNow("X00400VELVET"));
  // Nothing is left to delete, so the second call gives false.
  EXPECT_FALSE(keyring::forgetNow("X00400VELVET"));
  EXPECT_FALSE(keyring::recallNow("X00400VELVET"));
  EXPECT_EQ(keyring::recallNow("Y00500OTHER")->view(), "other");
  EXPECT_EQ(keyring::forgetAllNow(), 1u);
}

// The foreign entry ends in a serial number too; only its prefix tells it apart.
TEST(KeyringWindows, ForgetAllLeavesOtherProgramsCredentials) {
  std::wstring name = L"SomeoneElse/X00400VELVET";
  std::string blob = "theirs";
  CREDENTIALW theirs{};
  theirs.Type = CRED_TYPE_GENERIC;
  theirs.TargetName = name.data();
  theirs.CredentialBlobSize = static_cast<DWORD>(blob.size());
  theirs.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  theirs.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(::CredWriteW(&theirs, 0));
  ASSERT_TRUE(keyring::keepNow("A1", "one", "1111"));
  ASSERT_TRUE(keyring::keepNow("B2", "two", "2222"));

  EXPECT_EQ(keyring::forgetAllNow(), 2u);
  EXPECT_FALSE(keyring::recallNow("A1"));
  PCREDENTIALW raw = nullptr;
  // Not an ASSERT, so the foreign credential is still deleted below when the read fails.
  EXPECT_TRUE(::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &raw));
  if (raw) ::CredFree(raw);
  ::CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace
