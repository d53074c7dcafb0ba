// RokuClient: the program's handle on one Roku player at one address.
//
// ECP (port 8060) for device information, key presses and launching the
// side-loaded channel; the developer installer (port 80) for the installer
// check and the upload; the debug console (port 8085) around the upload.
// Every HTTP request goes through the client's own HttpClient, whose
// connections may take at most 6 seconds to make. The client is closed, by
// force, by whoever made it when its task ends.
//
// Whatever a player sends, each request ends within its one time limit (from
// opening it to the end of its reply body) and holds at most its reply-size
// limit: 1 MiB for device information, key presses, the launch, the installer
// check and the upload's probe, 4 MiB for the upload's reply page. A longer
// reply fails as a malformed one. Redirections are not followed: a 3xx is the
// player's answer, so the player cannot send these requests to another host.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/task.h"
#include "roku/package/package_file.h"
#include "roku/player/digest.h"
#include "roku/player/install_result.h"
#include "roku/player/roku_device.h"
#include "roku/transfer_progress.h"

namespace roku {

struct RokuClientSettings {
  std::uint16_t installerPort = 80;
  std::uint16_t ecpPort = 8060;
  std::uint16_t consolePort = 8085;
  platform::Duration consoleWait = std::chrono::seconds(2);
  // Limit on the console connection attempt; the install starts after it.
  platform::Duration consoleConnectTimeout = std::chrono::seconds(2);
  // Limit on each ECP request and on the upload's probe, from opening it to
  // the end of its reply body.
  platform::Duration timeout = std::chrono::seconds(20);
  // Limit on the upload's POST, from opening it (within `timeout`) to the end
  // of its reply page, whatever `timeout` holds.
  platform::Duration uploadTimeout = std::chrono::seconds(120);
};

class RokuException;

// "The channel file changed after it was checked (PATH). Start the install
// again.": the file to send is no longer the size it had when checked, so
// it is not sent with a length that would be wrong.
std::string packageChangedSentence(std::string_view path);

// The failure of a password that the installer refused ("The Roku refused
// the password. ..."), the same for the check and for the upload.
const RokuException& passwordRefused();

class RokuClient {
 public:
  explicit RokuClient(std::string host, RokuClientSettings settings = {});
  ~RokuClient();
  RokuClient(const RokuClient&) = delete;
  RokuClient& operator=(const RokuClient&) = delete;

  const std::string& host() const { return host_; }
  const RokuClientSettings& settings() const { return settings_; }
  platform::HttpClient& http() { return http_; }

  // The device's name and model (read as device_info.h says); none on any
  // failure. Never fails, whatever the reply holds. `limit`, when given,
  // takes the place of `timeout` for this one request.
  platform::Task<std::optional<RokuDevice>> deviceInfo(
      std::optional<platform::Duration> limit = std::nullopt);

  // deviceInfo(), but only when the reply is a device-information document
  // (a <device-info> element), with the player's serial number; none on any
  // failure and for any other reply, never a failure. `limit`, when given,
  // takes the place of `timeout` for this one request.
  platform::Task<std::optional<DeviceIdentity>> identify(
      std::optional<platform::Duration> limit = std::nullopt);

  // Whether the developer installer answers 200 or 401; no on any failure.
  platform::Task<bool> installerUp();

  // The body of GET /query/apps (the installed channels) when the player
  // answers 200 with a body of UTF-8; none for any other answer (403 in
  // Limited mode, for one) and on any failure. Never fails.
  platform::Task<std::optional<std::string>> installedApps();

  // What the installer says of a password, asked with a request that carries
  // no package: GET / without credentials for a Digest challenge, then again
  // with the answer to it. `refused` only when the answered request gets 401;
  // `unknown` for anything else the player does (no challenge, another
  // status, any failure), so that the upload, which has its own handling,
  // goes ahead. Never fails.
  enum class PasswordCheck { accepted, refused, unknown };
  platform::Task<PasswordCheck> checkPassword(std::string_view password);

  // Presses one remote key ("Home", "Up", "Right", "Left").
  platform::Task<void> keypress(std::string key);

  // The ten key presses that open the Developer Settings screen, 350 ms apart.
  platform::Task<void> openDeveloperSettings();

  // Starts the side-loaded channel.
  platform::Task<void> launchDev();

  // Uploads the package file with the developer password (see
  // roku_client_install.cc), sent from the file as the form is written,
  // never held whole. The package must stay alive until the task
  // completes. `progress` follows the writing of each upload's body (it
  // starts again for another way of filling in the form). A file whose size
  // is no longer the package's fails with RokuException
  // packageChangedSentence(), before or while it is sent.
  platform::Task<InstallResult> install(const PackageFile& package, std::string_view password,
                                        TransferProgress progress = {});

  // install() with the debug console read meanwhile; a failed result carries
  // the console's error lines as details.
  platform::Task<InstallResult> installWithLog(const PackageFile& package,
                                               std::string_view password,
                                               TransferProgress progress = {});

  // Closes the HTTP client by force: requests under way fail.
  void close();

 private:
  struct UploadReply {
    std::string body;
    int status;
  };
  // One way of filling in the upload form; the four ways are tried in order.
  struct UploadWay {
    std::string_view mysubmit;
    bool withPasswd;
    std::string_view contentType;
  };
  static const std::array<UploadWay, 4> kUploadWays;
  // The largest reply bodies taken from a player.
  static constexpr std::uint64_t kReplyLimit = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kUploadReplyLimit = std::uint64_t{4} << 20;

  std::string ecp(std::string_view path) const;
  std::string installer(std::string_view path) const;
  // An ECP reply: its status and its body, read whole within the limit.
  struct EcpReply {
    int status;
    std::string body;
  };
  platform::Task<EcpReply> ecpRequest(std::string_view method, std::string_view path,
                                      platform::Duration limit);
  platform::Task<std::optional<DeviceIdentity>> readDeviceInfo(bool documentOnly,
                                                               platform::Duration limit);
  // The Digest challenge of the installer's page at `url`; none when the
  // page answers anything but a 401 with a Digest challenge.
  platform::Task<std::optional<Challenge>> digestChallenge(const std::string& url);
  platform::Task<UploadReply> upload(const PackageFile& package, std::string_view password,
                                     const UploadWay& way, const TransferProgress& progress);

  std::string host_;
  RokuClientSettings settings_;
  platform::HttpClient http_;
};

}  // namespace roku
