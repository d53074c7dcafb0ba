// The newest VelvetCast channel package from the release feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/task.h"

namespace platform {
class HttpClient;
}

namespace roku {

// A channel package: the whole zip in memory, its file name and its tag.
struct ChannelPackage {
  platform::Bytes bytes;
  std::string name;
  std::string tag;
};

struct ReleaseAsset {
  std::string name;
  std::string tag;
  std::string url;
};

// The download server could not be reached: a connection or TLS failure while
// fetching the feed or the package (name look-up, refused or lost connection,
// certificate refused). what() is the short cause. It is not a SocketError on
// purpose: the front ends word it as a download problem, not a Roku problem,
// with downloadUnreachableSentence().
class DownloadUnreachable : public platform::Failure {
 public:
  using platform::Failure::Failure;
};

// The sentence both front ends show for a DownloadUnreachable:
// "Could not reach the download server (<shortMessage>). Check that this
// computer is online."
std::string downloadUnreachableSentence(std::string_view shortMessage);

// The release feed URL: https://<build-time host>/releases.json.
std::string releaseFeedUrl();

// Fetches the feed, picks the first Roku asset, downloads it and checks that it
// is a zip that a player would take (packageProblem, named by the asset's name). A client given by the caller stays open; one made here is closed.
// Each fetch sends user-agent "VelvetCast-Roku-Installer" and waits at most
// 60 seconds for the reply's head (redirections included); the body is read
// without a limit.
//
// Failures: DownloadUnreachable (connection or TLS), platform::TimeoutError,
// platform::HttpProtocolError (broken reply, too many redirections),
// platform::FormatError (feed not UTF-8 or not JSON), RokuException (a status
// other than 200, no Roku asset, an asset without a usable http(s) address,
// a download that is not a zip, a package that packageProblem refuses).
platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed = std::nullopt,
                                              platform::HttpClient* client = nullptr);

// The first asset named "*-roku.zip" of the first non-draft release that has
// one. Fails with FormatError when the text is not JSON.
std::optional<ReleaseAsset> pickRokuAsset(std::string_view feed);

// At least 5 bytes, beginning with "PK".
bool looksLikeZip(std::string_view bytes);

}  // namespace roku
