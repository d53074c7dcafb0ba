#include "platform/open_url.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/utf16_windows.h"

namespace platform {

Task<bool> openUrl(std::string url) {
  // Shell extensions that ShellExecuteExW may call need COM in a
  // single-threaded apartment. SEE_MASK_NOASYNC keeps the call from returning
  // before the handler has been started. It runs on the loop's thread: it
  // takes a moment, once, before the page has anything to serve.
  const std::wstring target = utf16::fromUtf8(url);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ShellExecuteExW(&info) != FALSE;
  if (SUCCEEDED(com)) CoUninitialize();
  co_return opened;
}

}  // namespace platform
