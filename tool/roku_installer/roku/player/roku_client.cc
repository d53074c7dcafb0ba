/*
 * Queries and steers one player over HTTP: device information, the list of installed apps, whether
 * the installer is up, remote keys and the start of the side-loaded channel. The ECP calls pass
 * through ecpRequest(), which sends one request and returns the status with the whole body; the
 * installer check goes to the other port and judges by the status. The queries turn a failed
 * exchange into an empty or false answer, while keypress() and launchDev() let it through and
 * throw a sentence for the user on 403. They share http_, so close() ends whatever is under way
 * for the whole client.
 */
#include "roku/player/roku_client.h"

#include <array>

#include "platform/event_loop.h"
#include "platform/utf8.h"
#include "roku/player/device_info.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 6s;
constexpr auto kInstallerCheckLimit = 6s;
constexpr auto kKeyPause = 350ms;

// Current firmware refuses ECP commands from the network unless the user
// allows them, and says so with 403.
const RokuException kRemoteKeysRefused(
    "The Roku does not accept remote keys from this computer. Allow them on the Roku: "
    "Settings > System > Advanced system settings > Control by mobile apps > Network access.");

}  // namespace

RokuClient::RokuClient(std::string host, RokuClientSettings settings)
    : host_(std::move(host)),
      settings_(settings),
      http_(platform::HttpClient::Options{.connectTimeout = kConnectLimit, .maxRedirects = 0}) {}

// Runs close() again when the owner has already closed the client, so closing has to bear a second
// call.
RokuClient::~RokuClient() { close(); }

std::string RokuClient::ecp(std::string_view path) const {
  return "http://" + host_ + ":" + std::to_string(settings_.ecpPort) + std::string(path);
}

std::string RokuClient::installer(std::string_view path) const {
  return "http://" + host_ + ":" + std::to_string(settings_.installerPort) + std::string(path);
}

// The task copies the two views, not the characters behind them, so the caller's text has to live
// until the body has copied it: literals do, and keypress() keeps its built path in a local.
platform::Task<RokuClient::EcpReply> RokuClient::ecpRequest(std::string_view method,
                                                             std::string_view path,
                                                             platform::Duration limit) {
  const std::string m(method);
  // Made outside the co_await: see platform/task.h.
  const std::string url = ecp(path);
  auto request = co_await http_.open(m, url, limit, {.total = limit, .maxBody = kReplyLimit});
  auto response = co_await request.send();
  EcpReply reply{response.status(), {}};
  reply.body = co_await response.readAll();
  co_return reply;
}

platform::Task<std::optional<RokuDevice>> RokuClient::deviceInfo(
    std::optional<platform::Duration> limit) {
  auto identity = co_await readDeviceInfo(false, limit.value_or(settings_.timeout));
  if (!identity) co_return std::nullopt;
  co_return std::move(identity->device);
}

platform::Task<std::optional<DeviceIdentity>> RokuClient::identify(
    std::optional<platform::Duration> limit) {
  // A plain return, not a coroutine: the limit is settled at the call and the caller gets
  // readDeviceInfo()'s own task.
  return readDeviceInfo(true, limit.value_or(settings_.timeout));
}

platform::Task<std::optional<DeviceIdentity>> RokuClient::readDeviceInfo(bool documentOnly,
                                                                         platform::Duration limit) {
  // Whatever the player sends, the answer is some information or none: the
  // callers ask many hosts at once, and one host's reply must not cost them
  // the others'.
  try {
    const EcpReply reply = co_await ecpRequest("GET", "/query/device-info", limit);
    // A body that is not UTF-8 throws here and ends in the catch below, so it gives none just as a
    // wrong status does.
    const std::string text = platform::utf8::decodeStrict(reply.body);
    if (reply.status != 200) co_return std::nullopt;
    // Any web server on port 8060 answers 200 to something; a player's reply
    // is a <device-info> document.
    if (documentOnly && !isDeviceInfoDocument(text)) co_return std::nullopt;
    co_return readDeviceIdentity(text, host_);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

platform::Task<bool> RokuClient::installerUp() {
  int status = 0;
  try {
    // Made outside the co_await: see platform/task.h.
    const std::string url = installer("/");
    auto request = co_await http_.open("GET", url, kInstallerCheckLimit,
                                       {.total = kInstallerCheckLimit, .maxBody = kReplyLimit});
    auto response = co_await request.send();
    status = response.status();
    // A failure while the body is taken in still means false, even though the status may already
    // have been 200.
    co_await response.discard();
  } catch (const std::exception&) {
    co_return false;
  }
  // A 401 counts as up: it is how an installer that wants the developer password answers a request
  // without credentials.
  co_return status == 200 || status == 401;
}

platform::Task<std::optional<std::string>> RokuClient::installedApps() {
  try {
    const EcpReply reply = co_await ecpRequest("GET", "/query/apps", settings_.timeout);
    if (reply.status != 200) co_return std::nullopt;
    co_return platform::utf8::decodeStrict(reply.body);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

platform::Task<void> RokuClient::keypress(std::string key) {
  // Made outside the co_await: see platform/task.h.
  const std::string path = "/keypress/" + key;
  const EcpReply reply = co_await ecpRequest("POST", path, settings_.timeout);
  // Statuses other than 403 pass as done; a lost connection or a timeout leaves as the HTTP
  // client's own exception.
  if (reply.status == 403) throw kRemoteKeysRefused;
}

platform::Task<void> RokuClient::openDeveloperSettings() {
  static const std::array<const char*, 10> kKeys = {"Home",  "Home", "Home",  "Up",   "Up",
                                                    "Right", "Left", "Right", "Left", "Right"};
  // The keys go out strictly one after another, and one that throws ends the sequence with the
  // rest unsent.
  for (const char* key : kKeys) {
    // Awaited by name: see platform/task.h.
    auto pressing = keypress(key);
    co_await std::move(pressing);
    // The pause follows the last key too, so the whole sequence takes at least 10 x 350 ms = 3.5
    // s.
    co_await platform::sleep(kKeyPause);
  }
}

platform::Task<void> RokuClient::launchDev() {
  const EcpReply reply = co_await ecpRequest("POST", "/launch/dev", settings_.timeout);
  if (reply.status == 403) throw kRemoteKeysRefused;
}

void RokuClient::close() { http_.close(true); }

}  // namespace roku
