#include "ui/running_installer.h"

#include <chrono>
#include <cstdio>
#include <regex>

#include <boost/json/parse.hpp>

#include "platform/files.h"
#include "platform/http_client.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Nothing longer is a page address.
constexpr std::size_t kFileLimit = 256;
constexpr auto kAnswerLimit = 2s;

}  // namespace

std::optional<std::string> pageAddressFile() {
  const auto home = platform::runtimeHome();
  if (!home) return std::nullopt;
  return *home + "/roku_installer/page-address";
}

std::optional<std::string> pageAddressIn(std::string_view text) {
  static const std::regex form(R"((http://127\.0\.0\.1:[0-9]{1,5}/\?t=[0-9a-f]{32})\n?)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, form)) return std::nullopt;
  return match[1].str();
}

platform::Task<std::optional<std::string>> runningInstaller(std::string path) {
  std::optional<std::string> address;
  try {
    address = pageAddressIn(platform::readSmallPrivateFile(path, kFileLimit));
  } catch (...) {
    // Missing, someone else's, or unreadable: no installer to hand over to.
  }
  if (!address) co_return std::nullopt;
  const auto query = address->find("/?t=");
  // Named: the request keeps views of them until it is sent.
  const std::string statusUrl = address->substr(0, query) + "/api/status";
  const std::string token = address->substr(query + 4);
  try {
    platform::HttpClient client;
    platform::RequestLimits limits;
    limits.total = kAnswerLimit;
    limits.maxBody = 65536;
    // The status call, not a ping: asking must not change when that
    // installer stops by itself.
    auto opening = client.open("GET", statusUrl, kAnswerLimit, limits);
    auto request = co_await std::move(opening);
    request.setHeader("x-token", token);
    auto sending = request.send();
    auto response = co_await std::move(sending);
    auto reading = response.readAll();
    const platform::Bytes body = co_await std::move(reading);
    // An installer's status, not whatever else may have the port now.
    boost::system::error_code ec;
    const auto status = boost::json::parse(body, ec);
    if (response.status() == 200 && !ec && status.is_object() &&
        status.as_object().contains("state")) {
      co_return address;
    }
  } catch (...) {
    // Nothing there, or something else than an installer that knows the token.
  }
  co_return std::nullopt;
}

PageAddressRecord::PageAddressRecord(std::string path, std::string address)
    : path_(std::move(path)), content_(std::move(address) + "\n") {
  try {
    platform::replaceFile(path_, content_);
    written_ = true;
  } catch (...) {
    // Without the file a second launch starts its own installer.
  }
}

PageAddressRecord::~PageAddressRecord() {
  if (!written_) return;
  try {
    // Another installer that found this one silent (stopped, but not yet
    // gone) may have put its own address there.
    if (platform::readSmallPrivateFile(path_, kFileLimit) == content_) {
      std::remove(path_.c_str());
    }
  } catch (...) {
    // Already gone, or no longer ours.
  }
}

}  // namespace ui
