// The newest VelvetCast channel package from the release feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/https_get.h"
#include "platform/task.h"
#include "roku/package/package_file.h"
#include "roku/transfer_progress.h"
#include "roku/versions/channel_version.h"

namespace platform {
class HttpClient;
}

namespace roku {

// A channel package, checked: the file that holds the zip (never its bytes
// in memory), its file name and its tag. Cheap to copy; copies share the
// file (package_file.h).
struct ChannelPackage {
  PackageFile file;
  std::string name;
  std::string tag;
  // A sentence for the user about what was done to the file on the way (a
  // zip taken out of its folder), when anything was.
  std::optional<std::string> note = std::nullopt;
  // What the package's manifest says, read by the check.
  ManifestFacts manifest = {};
};

struct ReleaseAsset {
  std::string name;
  std::string tag;
  std::string url;
  // What the release publishes of the file, when it does: its SHA-256 (from
  // "digest": "sha256:<64 hex digits>") as 64 lower-case hex digits, and its
  // length ("size"). A digest of another form, or a size that is not a whole
  // number of bytes, counts as none.
  std::optional<std::string> sha256 = std::nullopt;
  std::optional<std::uint64_t> size = std::nullopt;
};

// The largest release feed and package that a download takes.
inline constexpr std::uint64_t kFeedLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kPackageLimit = std::uint64_t{64} << 20;

// How long each fetch (the feed, the package) may take, so that a server
// that takes the connection and never speaks TLS, or sends a byte a second,
// ends the download instead of holding it for ever: the look-up, connection
// and TLS handshake of each connection; the reply's head, redirections
// included; each wait for body bytes; and, once the body has been coming
// for kRateGrace, its lowest average rate (a 64 MB package at that rate
// takes about an hour).
inline constexpr platform::Duration kConnectLimit = std::chrono::seconds(20);
inline constexpr platform::Duration kReplyLimit = std::chrono::seconds(60);
inline constexpr platform::Duration kIdleLimit = std::chrono::seconds(30);
inline constexpr platform::Duration kRateGrace = std::chrono::seconds(30);
inline constexpr std::uint64_t kMinRate = 16 * 1024;  // bytes a second

inline constexpr platform::HttpsLimits kDownloadLimits{.connect = kConnectLimit,
                                                        .reply = kReplyLimit,
                                                        .idle = kIdleLimit,
                                                        .grace = kRateGrace,
                                                        .minRate = kMinRate};

// The download server could not be reached: a connection or TLS failure while
// fetching the feed or the package (name look-up, refused or lost connection,
// certificate refused). what() is the short cause. It is not a SocketError on
// purpose: the front ends word it as a download problem, not a Roku problem,
// with downloadUnreachableSentence().
class DownloadUnreachable : public platform::Failure {
 public:
  using platform::Failure::Failure;
};

// The download server did not answer within one of the download's limits
// (kDownloadLimits). It stays a platform::TimeoutError, but the front ends
// word it as the download server out of reach, with
// downloadUnreachableSentence(what()): "no answer in time".
class DownloadTimedOut : public platform::TimeoutError {
 public:
  using platform::TimeoutError::TimeoutError;
};

// The sentence both front ends show for a DownloadUnreachable or a
// DownloadTimedOut:
// "Could not reach the download server (<shortMessage>). Check that this
// computer is online."
std::string downloadUnreachableSentence(std::string_view shortMessage);

// The release feed URL: https://<build-time host>/releases.json.
std::string releaseFeedUrl();

// Fetches the feed, picks the first Roku asset, downloads it to a private
// temporary file (mode 0600; removed when the package's last copy goes, and
// at once when the download fails), computing its SHA-256 as the bytes
// arrive, checks it
// against what the release publishes of it and that it is a zip that a player
// would take (packageProblem, named by the asset's name). A client given by
// the caller stays open; one made here is closed. Each fetch sends
// user-agent "VelvetCast-Roku-Installer" and keeps to kDownloadLimits: each
// connection within 20 seconds, the reply's head (redirections included)
// within 60, no wait of more than 30 for body bytes, and at least 16 KiB a
// second on average once the body has been coming for 30. The feed, the asset and every
// redirection must be https. A body is refused past its limit (kFeedLimit,
// kPackageLimit): at once when its content-length says so, else when it
// grows past it. `progress` follows the package's download.
//
// Failures: DownloadUnreachable (connection or TLS, a feed address or a
// redirection that is not https), DownloadTimedOut (a limit of time ran out),
// platform::HttpProtocolError (broken reply, too many redirections),
// platform::FormatError (feed not UTF-8 or not JSON), RokuException (a status
// other than 200, no Roku asset, an asset without a usable https address, a
// feed or package over its limit, a package whose length or SHA-256 is not
// the release's, a download that is not a zip, a package that packageProblem
// refuses).
platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed = std::nullopt,
                                              platform::HttpClient* client = nullptr,
                                              TransferProgress progress = {});

// The first asset named "*-roku.zip" of the first non-draft release that has
// one. Fails with FormatError when the text is not JSON.
std::optional<ReleaseAsset> pickRokuAsset(std::string_view feed);

// At least 5 bytes, beginning with "PK" (`size` bytes in all, `head` the
// first of them).
bool looksLikeZip(std::string_view bytes);
bool looksLikeZip(std::string_view head, std::uint64_t size);

// Whether the downloaded bytes have the length and the SHA-256 that the
// release publishes for the asset; what it does not publish is not checked.
bool matchesRelease(const ReleaseAsset& asset, std::string_view bytes);
// The same for a download of `size` bytes whose SHA-256 is `sha256` (64
// lower-case hex digits).
bool matchesRelease(const ReleaseAsset& asset, std::uint64_t size, std::string_view sha256);

}  // namespace roku
