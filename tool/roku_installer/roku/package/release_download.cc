#include "roku/package/release_download.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <utility>

#include <boost/url/parse.hpp>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "platform/https_get.h"
#include "platform/private_temp.h"
#include "platform/utf8.h"
#include "roku/package/local_package.h"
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

// What fetch() takes of a body: at most `limit` bytes, refused with the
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

// Receives a body's pieces in order.
using BodySink = std::function<void(std::string_view piece)>;

// Fetches one URL within `limits` and hands its body to `take` piece by
// piece, refused past its limit. Redirections of the GET are followed, to
// https addresses only (platform/https_get.h). Gives the content-length
// when the reply had one.
platform::Task<std::optional<std::uint64_t>> fetch(platform::HttpClient& http, std::string url,
                                                   platform::HttpsLimits limits, BodyRule rule,
                                                   const BodySink& take) {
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
  if (rule.progress && *rule.progress) (*rule.progress)(0, total);
  std::uint64_t received = 0;
  for (;;) {
    auto chunk = co_await response.readChunk();
    if (!chunk) break;
    if (chunk->size() > rule.limit - received) throw RokuException(std::string(rule.tooLarge));
    take(*chunk);
    received += chunk->size();
    if (rule.progress && *rule.progress) (*rule.progress)(received, total);
  }
  co_return total;
}

// What a download wrote to its file, with its SHA-256 taken on the way.
struct Downloaded {
  PackageFile file;
  std::string sha256;
  std::string head;  // the first bytes, for the zip's signature
};

// The package at `url`, written as it arrives to a private file. The file
// goes when the task fails: nothing but the result holds it.
platform::Task<Downloaded> downloadToFile(platform::HttpClient& http, std::string url,
                                          platform::HttpsLimits limits, BodyRule rule) {
  Downloaded out;
  std::optional<platform::PrivateTempWriter> writer;
  try {
    out.file = PackageFile::privateFile("download");
    writer.emplace(out.file.privateName());
  } catch (const platform::FileSystemError& e) {
    throw RokuException(temporaryFileSentence(e.what()));
  }
  platform::crypto::Sha256Stream hash;
  std::uint64_t size = 0;
  const BodySink take = [&](std::string_view piece) {
    try {
      writer->write(piece);
    } catch (const platform::FileSystemError& e) {
      throw RokuException(temporaryFileSentence(e.what()));
    }
    hash.add(piece);
    if (out.head.size() < 4) out.head.append(piece.substr(0, 4 - out.head.size()));
    size += piece.size();
  };
  // Awaited by name: see platform/task.h.
  auto fetching = fetch(http, std::move(url), limits, rule, take);
  co_await std::move(fetching);
  try {
    writer->finish();
  } catch (const platform::FileSystemError& e) {
    throw RokuException(temporaryFileSentence(e.what()));
  }
  out.file = out.file.withSize(size);
  out.sha256 = platform::crypto::hex(hash.finish());
  co_return out;
}

platform::Task<ChannelPackage> fetchPackage(platform::HttpClient& http, std::string feedUrl,
                                            platform::HttpsLimits limits,
                                            const TransferProgress& progress) {
  if (!isAbsoluteHttpsUrl(feedUrl)) throw DownloadUnreachable("it is an unencrypted address");
  platform::Bytes feedBytes;
  const BodySink toFeed = [&feedBytes](std::string_view piece) { feedBytes.append(piece); };
  // Awaited by name: see platform/task.h.
  auto gettingFeed =
      fetch(http, feedUrl, limits, {kFeedLimit, "The release feed is too large."}, toFeed);
  co_await std::move(gettingFeed);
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
  auto gettingPackage = downloadToFile(
      http, asset->url, limits,
      {kPackageLimit, "The channel file on the download server is too large (over 64 MB).",
       &progress});
  Downloaded downloaded = co_await std::move(gettingPackage);
  const PackageFile& file = downloaded.file;
  if (!matchesRelease(*asset, file.size(), downloaded.sha256)) {
    throw RokuException(
        "The downloaded channel file is damaged (it does not match the release). Try again.");
  }
  if (!looksLikeZip(downloaded.head, file.size())) {
    throw RokuException("The download is not a zip file.");
  }
  // The check reads the zip's directory and manifest: off the loop.
  auto checking = platform::runOffLoop(std::function<PackageCheck()>(
      [path = file.path(), name = asset->name] { return checkPackageFile(path, name); }));
  PackageCheck check;
  try {
    check = co_await std::move(checking);
  } catch (const platform::FileSystemError& e) {
    throw RokuException(temporaryFileSentence(e.what()));
  }
  if (check.problem) throw RokuException(*check.problem);
  co_return ChannelPackage{file, asset->name, asset->tag, std::nullopt, std::move(check.manifest)};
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
