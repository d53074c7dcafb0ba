#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <memory>

#include "platform/keyring.h"
#include "platform/utf16_windows.h"

namespace platform::keyring {
namespace {

// Every entry of the program begins with this name, so that forgetAll can
// find them (CredEnumerateW takes a trailing *) and no one else's.
constexpr std::wstring_view kPrefix = L"VelvetCast Roku installer/";

std::wstring targetName(const std::string& serialNumber) {
  return std::wstring(kPrefix) + utf16::fromUtf8(serialNumber);
}

struct CredFreeDeleter {
  void operator()(void* p) const { ::CredFree(p); }
};

}  // namespace

// The Credential Manager belongs to every logged-on user's session.
bool available() { return !internal::switchedOff(); }

std::optional<Secret> recallNow(const std::string& serialNumber) {
  PCREDENTIALW found = nullptr;
  if (!::CredReadW(targetName(serialNumber).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    return std::nullopt;
  }
  std::unique_ptr<CREDENTIALW, CredFreeDeleter> held(found);
  if (!found->CredentialBlob || found->CredentialBlobSize == 0) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(found->CredentialBlob),
                   found->CredentialBlobSize);
  wipe(found->CredentialBlob, found->CredentialBlobSize);
  return Secret(std::move(text));
}

bool keepNow(const std::string& serialNumber, const std::string& label, std::string_view password) {
  if (password.empty() || password.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) return false;
  std::wstring target = targetName(serialNumber);
  std::wstring comment = utf16::fromUtf8(label);
  std::wstring user = utf16::fromUtf8(serialNumber);
  // The call takes the bytes as they are: the password's own UTF-8.
  std::string blob(password);
  WipeOnExit wipeBlob(blob);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = user.data();
  return ::CredWriteW(&credential, 0) != FALSE;
}

bool forgetNow(const std::string& serialNumber) {
  return ::CredDeleteW(targetName(serialNumber).c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
}

std::size_t forgetAllNow() {
  if (internal::switchedOff()) return 0;
  const std::wstring filter = std::wstring(kPrefix) + L"*";
  DWORD count = 0;
  PCREDENTIALW* found = nullptr;
  if (!::CredEnumerateW(filter.c_str(), 0, &count, &found)) return 0;
  std::unique_ptr<PCREDENTIALW, CredFreeDeleter> held(found);
  std::size_t removed = 0;
  for (DWORD i = 0; i < count; ++i) {
    const CREDENTIALW* c = found[i];
    // The filter is the system's: check the name again before removing.
    if (c->Type != CRED_TYPE_GENERIC || !c->TargetName ||
        std::wstring_view(c->TargetName).substr(0, kPrefix.size()) != kPrefix) {
      continue;
    }
    if (::CredDeleteW(c->TargetName, CRED_TYPE_GENERIC, 0)) ++removed;
  }
  return removed;
}

}  // namespace platform::keyring
