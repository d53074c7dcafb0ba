#include "roku/package/release_download.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include <boost/url/parse.hpp>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/https_get.h"
#include "platform/utf8.h"
#include "roku/package/package_check.h"
#include "roku/package/release_download_internal.h"
#include "roku/roku_exception.h"

#ifndef ROKU_INSTALLER_FEED_HOST
#error "ROKU_INSTALLER_FEED_HOST must name the release feed's host (set by CMake)"
#endif

namespace roku {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUserAgent = "VelvetCast-Roku-Installer";

// An absolute https URL with a host, the only kind the download uses: over
// plain http anyone on the path could choose what ends up on the TV.
bool isAbsoluteHttpsUrl(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https &&
         parsed->has_authority() && !parsed->encoded_host().empty();
}

// What get() takes of a body: at most `limit` bytes, refused with the
// sentence `tooLarge`; `progress`, when set, follows the reading.
struct BodyRule {
  std::uint64_t limit;
  std::string_view tooLarge;
  const TransferProgress* progress = nullptr;
};

// The reply's content-length, when it has one.
std::optional<std::uint64_t> contentLength(const platform::HttpsReply& response) {
  const std::optional<std::string> text = response.header("content-length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// A body without a length that grows past this takes its limit's room at
// once (see get()).
constexpr std::uint64_t kStraightToTheLimit = std::uint64_t{4} << 20;

// Fetches one URL and gives its body, within `limits`. Redirections of the
// GET are followed, to https addresses only (platform/https_get.h). The
// body is read piece by piece and refused past its limit; memory is reserved
// from the content-length only up to the limit.
platform::Task<platform::Bytes> get(platform::HttpClient& http, std::string url,
                                    platform::HttpsLimits limits, BodyRule rule) {
  // Awaited by name: see platform/task.h.
  auto getting = platform::httpsGet(http, url, std::string(kUserAgent), limits);
  auto response = co_await std::move(getting);
  const int status = response.status();
  if (status != 200) {
    // The body is not read: the connection goes with the response.
    throw RokuException("Could not download " + url + " (" + std::to_string(status) + ").");
  }
  const std::optional<std::uint64_t> total = contentLength(response);
  if (total && *total > rule.limit) throw RokuException(std::string(rule.tooLarge));
  platform::Bytes body;
  if (total) platform::reserveBytes(body, static_cast<std::size_t>(*total));
  if (rule.progress && *rule.progress) (*rule.progress)(0, total);
  for (;;) {
    auto chunk = co_await response.readChunk();
    if (!chunk) break;
    if (chunk->size() > rule.limit - body.size()) throw RokuException(std::string(rule.tooLarge));
    if (body.size() + chunk->size() > body.capacity()) {
      // Doubling while small, then straight to the limit: the last copy made
      // while growing stays small, and the system gives a reservation's
      // pages only as they are written.
      const std::uint64_t doubled =
          body.capacity() < kStraightToTheLimit ? 2 * body.capacity() : rule.limit;
      body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>(doubled, body.size() + chunk->size()), rule.limit)));
    }
    body += *chunk;
    if (rule.progress && *rule.progress) (*rule.progress)(body.size(), total);
  }
  co_return body;
}

platform::Task<ChannelPackage> fetchPackage(platform::HttpClient& http, std::string feedUrl,
                                            platform::HttpsLimits limits,
                                            const TransferProgress& progress) {
  if (!isAbsoluteHttpsUrl(feedUrl)) throw DownloadUnreachable("it is an unencrypted address");
  // Awaited by name: see platform/task.h.
  auto gettingFeed =
      get(http, feedUrl, limits, {kFeedLimit, "The release feed is too large."});
  const platform::Bytes feedBytes = co_await std::move(gettingFeed);
  const std::string feedText = platform::utf8::decodeStrict(feedBytes);
  const std::optional<ReleaseAsset> asset = pickRokuAsset(feedText);
  if (!asset) throw RokuException("No release has a Roku channel file yet.");
  // A missing address reads as "null"; a relative one has nothing to resolve
  // against that the feed vouches for; an http one could be changed on the
  // way. All are refused before any request.
  if (!isAbsoluteHttpsUrl(asset->url)) {
    throw RokuException("The release feed gives no usable download address for " + asset->name +
                        ".");
  }
  // Awaited by name: see platform/task.h.
  auto gettingPackage =
      get(http, asset->url, limits,
          {kPackageLimit, "The channel file on the download server is too large (over 64 MB).",
           &progress});
  platform::Bytes bytes = co_await std::move(gettingPackage);
  if (!matchesRelease(*asset, bytes)) {
    throw RokuException(
        "The downloaded channel file is damaged (it does not match the release). Try again.");
  }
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
                                              platform::HttpsLimits limits,
                                              TransferProgress progress) {
  std::optional<platform::HttpClient> own;
  if (!client) client = &own.emplace();
  const CloseOwnClient closer{own ? &*own : nullptr};
  const std::string feedUrl = feed ? std::move(*feed) : releaseFeedUrl();
  try {
    // Awaited by name: see platform/task.h.
    auto fetching = fetchPackage(*client, feedUrl, limits, progress);
    ChannelPackage package = co_await std::move(fetching);
    co_return package;
  } catch (const platform::SocketError& e) {
    // TlsError included: a refused certificate is a download server problem.
    throw DownloadUnreachable(e.what());
  } catch (const platform::TimeoutError& e) {
    // The server, not the Roku, kept the program waiting.
    throw DownloadTimedOut(e.what());
  }
}

}  // namespace internal

platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed,
                                              platform::HttpClient* client,
                                              TransferProgress progress) {
  return internal::downloadLatest(std::move(feed), client, kDownloadLimits, std::move(progress));
}

}  // namespace roku
