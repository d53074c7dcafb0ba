#include "roku/release_download.h"

#include <chrono>
#include <utility>

#include <boost/url/parse.hpp>

#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/utf8.h"
#include "roku/package_check.h"
#include "roku/release_download_internal.h"
#include "roku/roku_exception.h"

#ifndef ROKU_INSTALLER_FEED_HOST
#error "ROKU_INSTALLER_FEED_HOST must name the release feed's host (set by CMake)"
#endif

namespace roku {
namespace {

using namespace std::chrono_literals;

constexpr platform::Duration kReplyLimit = 60s;
constexpr std::string_view kUserAgent = "VelvetCast-Roku-Installer";

// An absolute http or https URL with a host, the only kind the download uses.
bool isAbsoluteHttpUrl(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return false;
  const auto scheme = parsed->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
  return parsed->has_authority() && !parsed->encoded_host().empty();
}

// Fetches one URL and gives its body. The client follows redirections of the
// GET by itself within `replyLimit`; the body is read without a limit.
platform::Task<platform::Bytes> get(platform::HttpClient& http, std::string url,
                                    platform::Duration replyLimit) {
  auto request = co_await http.open("GET", url);
  request.setHeader("user-agent", kUserAgent);
  auto response = co_await request.send({}, replyLimit);
  const int status = response.status();
  if (status != 200) {
    // The body is not read: the connection goes with the response.
    throw RokuException("Could not download " + url + " (" + std::to_string(status) + ").");
  }
  platform::Bytes body = co_await response.readAll();
  co_return body;
}

platform::Task<ChannelPackage> fetchPackage(platform::HttpClient& http, std::string feedUrl,
                                            platform::Duration replyLimit) {
  const platform::Bytes feedBytes = co_await get(http, feedUrl, replyLimit);
  const std::string feedText = platform::utf8::decodeStrict(feedBytes);
  const std::optional<ReleaseAsset> asset = pickRokuAsset(feedText);
  if (!asset) throw RokuException("No release has a Roku channel file yet.");
  // A missing address reads as "null"; a relative one has nothing to resolve
  // against that the feed vouches for. Both are refused before any request.
  if (!isAbsoluteHttpUrl(asset->url)) {
    throw RokuException("The release feed gives no usable download address for " + asset->name +
                        ".");
  }
  platform::Bytes bytes = co_await get(http, asset->url, replyLimit);
  if (!looksLikeZip(bytes)) throw RokuException("The download is not a zip file.");
  if (auto problem = packageProblem(bytes, asset->name)) throw RokuException(*problem);
  co_return ChannelPackage{std::move(bytes), asset->name, asset->tag};
}

// Closes, without force, a client that the download made itself, however the
// download ends. Its requests have all ended by then.
struct CloseOwnClient {
  platform::HttpClient* client;
  ~CloseOwnClient() {
    if (client) client->close(false);
  }
};

}  // namespace

std::string downloadUnreachableSentence(std::string_view shortMessage) {
  return "Could not reach the download server (" + std::string(shortMessage) +
         "). Check that this computer is online.";
}

std::string releaseFeedUrl() {
  return std::string("https://") + ROKU_INSTALLER_FEED_HOST + "/releases.json";
}

namespace internal {

platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed,
                                              platform::HttpClient* client,
                                              platform::Duration replyLimit) {
  std::optional<platform::HttpClient> own;
  if (!client) client = &own.emplace();
  const CloseOwnClient closer{own ? &*own : nullptr};
  const std::string feedUrl = feed ? std::move(*feed) : releaseFeedUrl();
  try {
    ChannelPackage package = co_await fetchPackage(*client, feedUrl, replyLimit);
    co_return package;
  } catch (const platform::SocketError& e) {
    // TlsError included: a refused certificate is a download server problem.
    throw DownloadUnreachable(e.what());
  }
}

}  // namespace internal

platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed,
                                              platform::HttpClient* client) {
  return internal::downloadLatest(std::move(feed), client, kReplyLimit);
}

}  // namespace roku
