// RokuClient::installWithLog: the install, with the player's debug console
// read meanwhile so that a refused install can show the player's own lines.
#include <memory>

#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "platform/utf8.h"
#include "roku/player/console_capture.h"
#include "roku/player/roku_client.h"

namespace roku {

namespace {

// A console that prints without end must not grow the buffer without end:
// past twice this size only the last this many bytes are kept, from the start
// of a line. The lines that matter come from the end of the text.
constexpr std::size_t kConsoleKeep = std::size_t{1} << 20;

void append(std::string& console, std::string_view chunk) {
  console += platform::utf8::decodeLenient(chunk);
  if (console.size() <= 2 * kConsoleKeep) return;
  std::size_t from = console.find_first_of("\r\n", console.size() - kConsoleKeep);
  if (from == std::string::npos) {
    // One endless line: cut it between two characters.
    from = console.size() - kConsoleKeep;
    while (from < console.size() && (static_cast<unsigned char>(console[from]) & 0xC0) == 0x80) {
      ++from;
    }
  }
  console.erase(0, from);
}

}  // namespace

platform::Task<InstallResult> RokuClient::installWithLog(const PackageFile& package,
                                                         std::string_view password,
                                                         TransferProgress progress) {
  // Every received chunk is decoded by itself; the buffer lives in this frame
  // and the connection is closed before the frame ends.
  std::string console;
  std::unique_ptr<platform::TcpConnection> connection;
  try {
    connection = co_await platform::TcpConnection::connect(host_, settings_.consolePort,
                                                           settings_.consoleConnectTimeout);
    connection->subscribe(
        [&console](std::string_view chunk) { append(console, chunk); });
  } catch (const std::exception&) {
    // No console, or none within its limit: the install goes on without it.
    connection.reset();
  }

  struct CloseAtOnce {
    std::unique_ptr<platform::TcpConnection>& connection;
    ~CloseAtOnce() {
      if (connection) connection->closeNow();
    }
  } closeAtOnce{connection};

  // Awaited by name: see platform/task.h.
  auto installing = install(package, password, std::move(progress));
  InstallResult result = co_await std::move(installing);
  // A due update check is no fault of the package: the console has nothing
  // to add, so there is no wait for it.
  if (result.succeeded() || result.updateCheckDue() || !connection) co_return result;

  co_await platform::sleep(settings_.consoleWait);
  std::string details = consoleErrors(console);
  connection->closeNow();
  if (details.empty()) co_return result;
  co_return result.withDetails(std::move(details));
}

}  // namespace roku
