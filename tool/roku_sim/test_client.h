// A small HTTP client side for the simulator's own tests: plain requests, and
// an upload that answers the installer's challenge the way a browser does.
// Only tests include this.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "roku_sim/digest_check.h"

namespace sim::testing {

using namespace std::chrono_literals;

struct Fetched {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  platform::Bytes body;

  // Gives the first header of that name, ignoring case, or none. The sizes are compared first
  // because std::equal reads as many characters from `name` as `n` has.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return v;
      }
    }
    return std::nullopt;
  }
  // Shows repeated headers, which header() hides by stopping at the first.
  std::size_t headerCount(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        ++n;
      }
    }
    return n;
  }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The strings and headers are taken by value so that they live in the coroutine's frame across its
// waits; `http` is a reference and must outlive the task. The timeout applies to opening, sending
// and reading separately, so the default of 5 s can add up to about 15 s.
inline platform::Task<Fetched> fetch(platform::HttpClient& http, std::string method,
                                     std::string url, std::string body = {}, Headers headers = {},
                                     platform::Duration timeout = 5s) {
  auto request = co_await http.open(method, url, timeout);
  for (const auto& [n, v] : headers) request.setHeader(n, v);
  auto response = co_await request.send(body, timeout);
  Fetched out;
  out.status = response.status();
  out.headers = response.headers();
  out.body = co_await response.readAll(timeout);
  co_return out;
}

// One way of filling in the installer's form.
struct Way {
  std::string mysubmit = "Replace";
  // Whether the form has a passwd field at all; when sent, its value is empty.
  bool passwd = true;
  std::string contentType = "application/octet-stream";
};

// Builds the multipart body with the file as its last part. A part opens with "--" and the
// boundary, and the closing line adds another "--" at its end. The file's bytes go in unchanged,
// so the boundary must not occur in them.
inline std::string formBody(const std::string& boundary, const Way& way,
                            const std::string& file) {
  std::string body;
  const auto field = [&](const std::string& name, const std::string& value) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"\r\n\r\n" + value + "\r\n";
  };
  field("mysubmit", way.mysubmit);
  if (way.passwd) field("passwd", "");
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"archive\"; filename=\"velvetcast.zip\"\r\n"
          "Content-Type: " +
          way.contentType + "\r\n\r\n" + file + "\r\n--" + boundary + "--\r\n";
  return body;
}

// The value of one parameter of a challenge, quoted or bare.
inline std::optional<std::string> challengeParam(const std::string& challenge,
                                                 const std::string& key) {
  // Group 1 takes a quoted value and group 2 a bare one: in `realm="rokudev", qop=auth`, realm is
  // read through group 1 and qop through group 2, which stops at a comma or white space. The key
  // goes into the pattern as it is, so it must hold no regex characters.
  const std::regex re(key + R"re(=(?:"([^"]*)"|([^,\s]*)))re");
  std::smatch m;
  if (!std::regex_search(challenge, m, re)) return std::nullopt;
  return m[1].matched ? m[1].str() : m[2].str();
}

// The Authorization value answering `challenge` for POST /plugin_install.
inline std::string answer(const std::string& challenge, const std::string& password) {
  const std::string realm = challengeParam(challenge, "realm").value_or("");
  const std::string nonce = challengeParam(challenge, "nonce").value_or("");
  // One flag decides both the qop given to digestResponse() and whether cnonce, nc and qop appear
  // in the header, so the hash and the header agree.
  const bool qop = challengeParam(challenge, "qop").value_or("") == "auth";
  const std::string cnonce = randomHex(8);
  // nc counts the uses of a nonce; the first use fits here because upload() asks for a challenge
  // before its one POST.
  const std::string nc = "00000001";
  const std::string response = digestResponse("rokudev", realm, password, "POST",
                                              "/plugin_install", nonce, nc, cnonce,
                                              qop ? "auth" : "");
  std::string h = "Digest username=\"rokudev\", realm=\"" + realm + "\", nonce=\"" + nonce +
                  "\", uri=\"/plugin_install\"";
  if (qop) h += ", cnonce=\"" + cnonce + "\", nc=" + nc + ", qop=auth";
  h += ", response=\"" + response + "\"";
  // Sent back unchanged, and just when the challenge had one.
  if (auto opaque = challengeParam(challenge, "opaque")) h += ", opaque=\"" + *opaque + "\"";
  return h + ", algorithm=MD5";
}

// The probe's reply is kept beside the final one, so that a test can check the challenge as well.
struct Upload {
  Fetched probe;
  Fetched reply;
};

// Probe, then the authenticated form POST. `base` is http://HOST:PORT.
inline platform::Task<Upload> upload(platform::HttpClient& http, std::string base,
                                     std::string file, std::string password = "1234",
                                     Way way = {}) {
  Upload out;
  const std::string url = base + "/plugin_install";
  auto probe = fetch(http, "GET", url);
  out.probe = co_await std::move(probe);
  // The probe's status is not checked. Without a challenge the text is empty, and answer() then
  // builds a header with empty realm and nonce, leaving the server to judge it.
  const std::string challenge = out.probe.header("www-authenticate").value_or("");
  // Random, so that the file is very unlikely to contain it. The header names this exact string,
  // while formBody() puts two more dashes before it.
  const std::string boundary = "----velvetcast" + randomHex(8);
  Headers headers;
  headers.emplace_back("authorization", answer(challenge, password));
  headers.emplace_back("content-type", "multipart/form-data; boundary=" + boundary);
  std::string body = formBody(boundary, way, file);
  auto post = fetch(http, "POST", url, std::move(body), std::move(headers));
  out.reply = co_await std::move(post);
  co_return out;
}

// Runs the loop until `done` holds or `limit` has passed; gives `done()`.
inline bool runUntil(const std::function<bool()>& done, platform::Duration limit = 3s) {
  // The condition is tested before the first sleep, so one that already holds costs no wait, and
  // once more at the end, so `done` must bear being called repeatedly.
  const auto end = std::chrono::steady_clock::now() + limit;
  platform::run([](std::function<bool()> d, std::chrono::steady_clock::time_point e)
                    -> platform::Task<void> {
    while (!d() && std::chrono::steady_clock::now() < e) co_await platform::sleep(5ms);
  }(done, end));
  return done();
}

}  // namespace sim::testing
