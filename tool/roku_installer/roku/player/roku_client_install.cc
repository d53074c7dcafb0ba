// RokuClient::install: the channel upload to the developer installer.
//
// Each attempt is a probe (GET /plugin_install without credentials, for a
// fresh Digest challenge) and the form POST answering it. Up to four ways of
// filling in the form are tried in order; the next is tried only when the
// installer answers 400 with a page that says nothing this installer knows.
// A player that wants a software update check first (its page says so, or it
// answers 577) ends the install at once.
#include <array>

#include "platform/utf8.h"
#include "roku/player/digest.h"
#include "roku/player/install_page.h"
#include "roku/player/parse_install_result.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"

namespace roku {

const RokuException& passwordRefused() {
  static const RokuException refused(
    "The Roku refused the password. It is the one you chose on the TV when you turned developer "
    "mode on.");
  return refused;
}

namespace {

// Some players answer the upload with this status, instead of a page, while a
// software update check is due.
constexpr int kUpdateCheckStatus = 577;

const RokuException kNoChallenge(
    "The Roku did not ask for a password. Is developer mode on, and is this the Roku's address?");

bool startsWithDigest(std::string_view value) {
  constexpr std::string_view kWord = "digest";
  if (value.size() < kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != kWord[i]) return false;
  }
  return true;
}

}  // namespace

const std::array<RokuClient::UploadWay, 4> RokuClient::kUploadWays = {{
    {"Replace", true, "application/octet-stream"},
    {"Install", true, "application/octet-stream"},
    {"Install", false, "application/octet-stream"},
    {"Replace", false, "application/zip"},
}};

platform::Task<std::optional<Challenge>> RokuClient::digestChallenge(const std::string& url) {
  // A request without credentials: the whole exchange, body included, within
  // `timeout`.
  auto probe = co_await http_.open("GET", url, settings_.timeout,
                                   {.total = settings_.timeout, .maxBody = kReplyLimit});
  auto reply = co_await probe.send();
  co_await reply.discard();
  const auto challenge = reply.header("www-authenticate");
  if (reply.status() != 401 || !challenge || !startsWithDigest(*challenge)) {
    co_return std::nullopt;
  }
  co_return parseChallenge(*challenge);
}

platform::Task<RokuClient::UploadReply> RokuClient::upload(const platform::Bytes& package,
                                                           std::string_view password,
                                                           const UploadWay& way,
                                                           const TransferProgress& progress) {
  // Made outside the co_await: see platform/task.h.
  const std::string url = installer("/plugin_install");
  auto probing = digestChallenge(url);
  const std::optional<Challenge> challenge = co_await std::move(probing);
  if (!challenge) throw kNoChallenge;

  FormFields fields = {{"mysubmit", std::string(way.mysubmit)}};
  if (way.withPasswd) fields.emplace_back("passwd", "");
  const MultipartBody form = buildMultipart(fields, package, way.contentType);

  // Opened within `timeout`; sending the form and reading the whole reply
  // page within `uploadTimeout` of the opening.
  auto post = co_await http_.open("POST", url, settings_.timeout,
                                  {.total = settings_.uploadTimeout, .maxBody = kUploadReplyLimit});
  post.setHeader("authorization", digestAuthorization(*challenge, password));
  post.setHeader("content-type", form.contentType);
  platform::HttpRequest::BodyProgress written;
  if (progress) {
    written = [&progress](std::uint64_t done, std::uint64_t total) { progress(done, total); };
  }
  // Awaited by name: see platform/task.h.
  auto sending = post.send(form.body, std::nullopt, std::move(written));
  auto reply = co_await std::move(sending);
  const platform::Bytes body = co_await reply.readAll();
  UploadReply out{platform::utf8::decodeStrict(body), reply.status()};
  co_return out;
}

platform::Task<RokuClient::PasswordCheck> RokuClient::checkPassword(
    std::string_view password) {
  try {
    // Made outside the co_await: see platform/task.h.
    const std::string url = installer("/");
    auto probing = digestChallenge(url);
    const std::optional<Challenge> challenge = co_await std::move(probing);
    if (!challenge) co_return PasswordCheck::unknown;
    auto answered = co_await http_.open("GET", url, settings_.timeout,
                                        {.total = settings_.timeout, .maxBody = kReplyLimit});
    answered.setHeader("authorization", digestAuthorization(*challenge, password, "GET", "/"));
    auto reply = co_await answered.send();
    co_await reply.discard();
    if (reply.status() == 401) co_return PasswordCheck::refused;
    co_return reply.status() == 200 ? PasswordCheck::accepted : PasswordCheck::unknown;
  } catch (const std::exception&) {
    co_return PasswordCheck::unknown;
  }
}

platform::Task<InstallResult> RokuClient::install(const platform::Bytes& package,
                                                  std::string_view password,
                                                  TransferProgress progress) {
  std::string lastBody;
  for (const UploadWay& way : kUploadWays) {
    const UploadReply reply = co_await upload(package, password, way, progress);
    if (reply.status == 401) throw passwordRefused();
    InstallResult result = parseInstallResult(reply.body);
    // No other way of filling in the form can help: the player refuses every
    // side-load until it has checked for a software update.
    if (reply.status == kUpdateCheckStatus || result.updateCheckDue()) {
      co_return InstallResult::kUpdateCheckDue;
    }
    if (reply.status == 400 && result.outcome() == InstallOutcome::unknown) {
      lastBody = reply.body;
      continue;
    }
    if (reply.status == 200 || reply.status == 400) co_return result;
    throw RokuException("The Roku answered " + std::to_string(reply.status) +
                        internal::snippet(reply.body) + ".");
  }
  throw RokuException(
      "The Roku answered 400 (bad request) to every way this installer sends the file" +
      internal::snippet(lastBody) +
      ". Try the Roku's own upload page instead (docs/ROKU.md, \"Install by hand\").");
}

}  // namespace roku
