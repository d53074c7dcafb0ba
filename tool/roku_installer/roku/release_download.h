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
// fetching the feed or the package. what() is the short cause.
class DownloadUnreachable : public platform::Failure {
 public:
  using platform::Failure::Failure;
};

// The release feed URL: https://<build-time host>/releases.json.
std::string releaseFeedUrl();

// Fetches the feed, picks the first Roku asset, downloads it and checks that it
// is a zip. A client given by the caller stays open; one made here is closed.
platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed = std::nullopt,
                                              platform::HttpClient* client = nullptr);

// The first asset named "*-roku.zip" of the first non-draft release that has
// one. Fails with FormatError when the text is not JSON.
std::optional<ReleaseAsset> pickRokuAsset(std::string_view feed);

// At least 5 bytes, beginning with "PK".
bool looksLikeZip(std::string_view bytes);

}  // namespace roku
