// One installer at a time. A running installer says where its page is in a
// small file; a second launch that finds an installer answering there opens
// that page instead of starting another installer.
//
// The file is roku_installer/page-address in platform::runtimeHome():
// $XDG_RUNTIME_DIR (the user's session folder), or without it the state
// folder ($XDG_STATE_HOME, else ~/.local/state; on Windows %LOCALAPPDATA%).
// It holds the page address, token included, and one line feed. The token
// lets whoever has it drive the installer, so the file is the user's alone:
// written whole with mode 0600 (platform::replaceFile), and read only when it
// is a small regular file of the user's that nobody else may write
// (platform::readSmallPrivateFile).
//
// A file left behind by an installer that ended without removing it (killed,
// or the machine went down) names an address where nothing answers: it is
// taken for no installer, and the next installer replaces it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace ui {

// The file's path; none when neither folder is known.
std::optional<std::string> pageAddressFile();

// The page address in `text` (the file's content), when it is one of this
// program's: http://127.0.0.1:PORT/?t=TOKEN, PORT of 1 to 5 digits, TOKEN of
// 32 lower-case hexadecimal digits, then at most one line feed. None
// otherwise.
std::optional<std::string> pageAddressIn(std::string_view text);

// The address in the file at `path`, when an installer answers there: its
// status call, with the token, is answered 200 with a status within 2
// seconds. The call
// changes nothing in that installer (it is no ping, and no page load). None
// when the file is missing, not private, not an address, or nothing answers
// as an installer does there. Never fails.
platform::Task<std::optional<std::string>> runningInstaller(std::string path);

// While it lives, the file at `path` names `address` as the running
// installer's page. Written when made; a failure to write is dropped (a
// second launch then starts an installer of its own, as it always did).
// Removed when it goes, unless it has been replaced meanwhile by another
// installer's.
class PageAddressRecord {
 public:
  PageAddressRecord(std::string path, std::string address);
  ~PageAddressRecord();
  PageAddressRecord(const PageAddressRecord&) = delete;
  PageAddressRecord& operator=(const PageAddressRecord&) = delete;

 private:
  std::string path_;
  std::string content_;
  bool written_ = false;
};

}  // namespace ui
