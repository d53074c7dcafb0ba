// RokuClient::install: the channel upload to the developer installer.
//
// Each attempt is a probe (GET /plugin_install without credentials, for a
// fresh Digest challenge) and the form POST answering it. Up to four ways of
// filling in the form are tried in order; the next is tried only when the
// installer answers 400 with a page that says nothing this installer knows.
// A player that wants a software update check first (its page says so, or it
// answers 577) ends the install at once.
#include <algorithm>
#include <array>
#include <memory>

#include "platform/errors.h"
#include "platform/read_only_file.h"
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

std::string packageChangedSentence(std::string_view path) {
  return "The channel file changed after it was checked (" + std::string(path) +
         "). Start the install again.";
}

namespace {

// Each read from the package file fills at most this much: the body goes out
// in pieces of about this size (http_client.h), read as they go.
constexpr std::size_t kFilePiece = std::size_t{512} << 10;

// The form's body written from where its parts lie: the head, the
// package's bytes read from its file, the tail. The file is opened afresh
// for each form (another way of filling it in sends it again from the
// start), and must still have the size the check found.
class FormBody {
 public:
  FormBody(const PackageFile& package, MultipartFrame frame)
      : frame_(std::move(frame)), path_(package.path()), size_(package.size()) {
    try {
      file_ = std::make_unique<platform::ReadOnlyFile>(path_);
    } catch (const platform::FileSystemError&) {
      throw RokuException(packageChangedSentence(path_));
    }
    if (file_->size() != size_) throw RokuException(packageChangedSentence(path_));
  }

  std::uint64_t size() const { return frame_.head.size() + size_ + frame_.tail.size(); }

  std::string_view read(std::uint64_t at, std::size_t most) {
    const std::uint64_t head = frame_.head.size();
    if (at < head) return std::string_view(frame_.head).substr(static_cast<std::size_t>(at), most);
    at -= head;
    if (at >= size_) {
      return std::string_view(frame_.tail).substr(static_cast<std::size_t>(at - size_), most);
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({most, size_ - at, kFilePiece}));
    buffer_.resize(want);
    std::size_t got = 0;
    try {
      got = file_->readAt(at, {buffer_.data(), want});
    } catch (const platform::FileSystemError&) {
      throw RokuException(packageChangedSentence(path_));
    }
    // Cut short since the check: its length is already announced.
    if (got != want) throw RokuException(packageChangedSentence(path_));
    return {buffer_.data(), got};
  }

  const std::string& contentType() const { return frame_.contentType; }

 private:
  MultipartFrame frame_;
  std::string path_;
  std::uint64_t size_;
  std::unique_ptr<platform::ReadOnlyFile> file_;
  std::string buffer_;
};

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

platform::Task<RokuClient::UploadReply> RokuClient::upload(const PackageFile& package,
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
  auto form = std::make_shared<FormBody>(package, multipartFrame(fields, way.contentType));

  // Opened within `timeout`; sending the form and reading the whole reply
  // page within `uploadTimeout` of the opening.
  auto post = co_await http_.open("POST", url, settings_.timeout,
                                  {.total = settings_.uploadTimeout, .maxBody = kUploadReplyLimit});
  post.setHeader("authorization", digestAuthorization(*challenge, password));
  post.setHeader("content-type", form->contentType());
  platform::HttpRequest::BodyProgress written;
  if (progress) {
    written = [&progress](std::uint64_t done, std::uint64_t total) { progress(done, total); };
  }
  // Awaited by name: see platform/task.h.
  platform::HttpRequest::BodySource source{
      form->size(),
      [form](std::uint64_t at, std::size_t most) { return form->read(at, most); }};
  auto sending = post.send(std::move(source), std::nullopt, std::move(written));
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

platform::Task<InstallResult> RokuClient::install(const PackageFile& package,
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
