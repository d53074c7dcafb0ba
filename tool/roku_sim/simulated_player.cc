#include "roku_sim/simulated_player.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

#include <boost/json.hpp>
#include <boost/regex.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_server.h"
#include "roku_sim/config_json.h"
#include "roku_sim/console_server.h"
#include "roku_sim/digest_check.h"
#include "roku_sim/multipart.h"
#include "roku_sim/ssdp_responder.h"
#include "roku_sim/upload_answer.h"

namespace sim {

using platform::Bytes;
using platform::HttpExchange;
using platform::Task;

namespace {

constexpr std::string_view kLimitedModeBody = "ECP command not allowed in Limited mode.";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kUser = "rokudev";
constexpr std::array<std::string_view, 10> kDeveloperSettingsKeys = {
    "Home", "Home", "Home", "Up", "Up", "Right", "Left", "Right", "Left", "Right"};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;

  Reply& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

std::string reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The body with bytes that are not UTF-8 (a lone continuation byte, a cut-off
// sequence and 0xFF) in its middle.
Bytes spoilUtf8(Bytes body) {
  const std::string_view bad = "\x80\xC3(\xFF";
  if (body.empty()) return Bytes(bad);
  body.insert(body.size() / 2, bad);
  return body;
}

std::string consoleText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

std::optional<std::string> UploadRecord::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

SimulatedPlayer::Options SimulatedPlayer::Options::forTests() {
  Options o;
  o.ecpPort = 0;
  o.installerPort = 0;
  o.consolePort = 0;
  o.ssdp = false;
  o.ssdpPort = 0;
  return o;
}

struct SimulatedPlayer::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Options o)
      : options(std::move(o)), config(options.config), developerMode(options.developerMode) {}

  Options options;
  PlayerConfig config;
  bool developerMode;
  bool running = false;

  std::uint16_t ecpPort = 0;
  std::uint16_t installerPort = 0;
  std::uint16_t consolePort = 0;
  std::unique_ptr<platform::HttpServer> ecp;
  std::unique_ptr<platform::HttpServer> installer;
  std::unique_ptr<ConsoleServer> console;
  std::unique_ptr<SsdpResponder> ssdp;

  // Bumped when a service closes, so that stalled replies of the old service
  // give up.
  std::uint64_t ecpGeneration = 0;
  std::uint64_t installerGeneration = 0;

  DigestAuthority digest;
  std::vector<Record> records;
  std::uint64_t nextId = 1;
  std::vector<std::string> pressedKeys;
  std::vector<std::string> recentKeys;
  int developerSettingsOpened = 0;
  int launches = 0;
  // The channel installed last: its MD5, and its bytes while file bytes are
  // recorded.
  std::optional<std::string> installedMd5;
  std::optional<Bytes> installedPackage;

  // --- Lifecycle.

  platform::HttpServer::Handler handler(Task<void> (*serve)(std::shared_ptr<Impl>, HttpExchange&)) {
    return [weak = weak_from_this(), serve](HttpExchange& ex) { return serve(weak.lock(), ex); };
  }

  void start();
  void stop();
  void openInstaller();
  void closeInstaller();
  void setDeveloperMode(bool on);

  // --- Records.

  std::uint64_t record(std::string service, HttpExchange& ex) {
    Record r;
    r.id = nextId++;
    r.service = std::move(service);
    r.method = ex.method();
    r.path = ex.target();
    r.timeMicros = platform::wallClockMicros();
    r.remote = ex.remoteAddress();
    r.headers = ex.headers();
    records.push_back(std::move(r));
    return records.back().id;
  }

  Record* find(std::uint64_t id) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->id == id) return &*it;
      if (it->id < id) break;
    }
    return nullptr;
  }

  std::optional<Fault> takeFault(Route route) {
    auto it = config.faults.find(route);
    if (it == config.faults.end()) return std::nullopt;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) config.faults.erase(it);
    if (f.times == 0) return std::nullopt;
    return f;
  }

  // --- Installer pieces.

  // Adds the Digest challenge (or the configured override) to a reply.
  void challenge(Reply& reply, bool stale) {
    if (!config.challengeOverride.empty()) {
      static const boost::regex nonceRe(R"re(nonce\s*=\s*(?:"([^"]*)"|([^,\s]*)))re",
                                        boost::regex::perl | boost::regex::icase);
      static const boost::regex opaqueRe(R"re(opaque\s*=\s*(?:"([^"]*)"|([^,\s]*)))re",
                                         boost::regex::perl | boost::regex::icase);
      static const boost::regex qopRe(R"re(qop\s*=\s*"?[^"]*\bauth\b)re",
                                      boost::regex::perl | boost::regex::icase);
      for (const auto& value : config.challengeOverride) {
        reply.header("WWW-Authenticate", value);
        boost::smatch m;
        if (boost::regex_search(value, m, nonceRe)) {
          const std::string nonce = m[1].matched ? m[1].str() : m[2].str();
          std::optional<std::string> opaque;
          boost::smatch o;
          if (boost::regex_search(value, o, opaqueRe)) opaque = o[1].matched ? o[1].str() : o[2].str();
          digest.remember(nonce, boost::regex_search(value, qopRe), opaque);
        }
      }
      return;
    }
    const auto c = digest.issue(config.realm, config.qop, config.opaque, stale);
    reply.header("WWW-Authenticate", c.header);
  }

  Reply unauthorized(bool stale) {
    Reply r;
    r.status = 401;
    challenge(r, stale);
    r.header("Content-Type", std::string(kHtml));
    r.body = unauthorizedPage();
    return r;
  }

  Reply page(int status, const std::vector<PageMessage>& messages) {
    Reply r;
    r.status = status;
    r.header("Content-Type", std::string(kHtml));
    r.body = installerPage(config.pageFormat, messages);
    return r;
  }

  DeviceFacts facts() const {
    DeviceFacts f;
    f.userDeviceName = config.userDeviceName;
    f.friendlyDeviceName = config.friendlyDeviceName;
    f.modelName = config.modelName;
    f.modelNumber = config.modelNumber;
    f.serialNumber = config.serialNumber;
    f.softwareVersion = config.softwareVersion;
    f.developerEnabled = developerMode;
    f.limitedMode = config.limitedMode;
    return f;
  }

  void printConsole(const std::vector<std::string>& lines) {
    if (console && !lines.empty()) console->broadcast(consoleText(lines));
  }

  // Records an SSDP datagram and gives the answer to it, if any.
  std::vector<std::string> searched(std::string_view datagram, const std::string& from) {
    Record r;
    r.id = nextId++;
    r.service = "ssdp";
    r.timeMicros = platform::wallClockMicros();
    r.remote = from;
    std::string_view rest = datagram;
    bool first = true;
    while (!rest.empty()) {
      const std::size_t eol = rest.find('\n');
      std::string_view line = rest.substr(0, eol);
      rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (first) {
        const std::size_t sp = line.find(' ');
        r.method = std::string(line.substr(0, sp));
        if (sp != std::string_view::npos) {
          const std::size_t sp2 = line.find(' ', sp + 1);
          r.path = std::string(line.substr(sp + 1, sp2 == std::string_view::npos ? sp2 : sp2 - sp - 1));
        }
        first = false;
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    std::vector<std::string> answers;
    if (config.answerSsdp && isRokuSearch(datagram)) {
      const std::string location = config.ssdpLocation.value_or(
          "http://" + options.address + ":" + std::to_string(ecpPort) + "/");
      answers.push_back(ssdpAnswer(location, config.serialNumber));
      if (config.ssdpFlood > 0) {
        std::vector<std::string> flood =
            ssdpFlood(answers.front(), location, config.ssdpFlood);
        answers.insert(answers.end(), std::make_move_iterator(flood.begin()),
                       std::make_move_iterator(flood.end()));
      }
      r.status = 200;
    }
    records.push_back(std::move(r));
    return answers;
  }

  void keyPressed(const std::string& key) {
    pressedKeys.push_back(key);
    recentKeys.push_back(key);
    if (recentKeys.size() > kDeveloperSettingsKeys.size()) recentKeys.erase(recentKeys.begin());
    if (std::equal(recentKeys.begin(), recentKeys.end(), kDeveloperSettingsKeys.begin(),
                   kDeveloperSettingsKeys.end())) {
      ++developerSettingsOpened;
      recentKeys.clear();
      if (config.enableDeveloperModeOnSequence && !developerMode) setDeveloperMode(true);
    }
  }
};

namespace {

using ImplPtr = std::shared_ptr<SimulatedPlayer::Impl>;

enum class Service { ecp, installer };

std::uint64_t generationOf(const SimulatedPlayer::Impl& p, Service s) {
  return s == Service::ecp ? p.ecpGeneration : p.installerGeneration;
}

// Waits `d`, but gives up early when the service closes. True when the wait
// ran its course.
Task<bool> pause(ImplPtr self, Service service, Duration d) {
  const auto gen = generationOf(*self, service);
  const auto end = std::chrono::steady_clock::now() + d;
  for (;;) {
    if (generationOf(*self, service) != gen) co_return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) co_return true;
    const auto left = std::chrono::duration_cast<Duration>(end - now);
    co_await platform::sleep(std::min<Duration>(left, std::chrono::milliseconds(20)));
  }
}

// The reply's head, padded to `padding` bytes with filler headers, framed by
// `framing` (a Content-Length or Transfer-Encoding line).
std::string rawHead(const Reply& reply, std::size_t padding, const std::string& framing) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     reasonPhrase(reply.status) + "\r\n";
  for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
  const std::string filler(8000, 'x');
  for (std::size_t i = 0; head.size() < padding; ++i) {
    head += "X-Padding-" + std::to_string(i) + ": " + filler + "\r\n";
  }
  head += framing + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

void setStatus(SimulatedPlayer::Impl& p, std::uint64_t id, int status, std::string fault) {
  if (Record* r = p.find(id)) {
    r->status = status;
    if (!fault.empty()) r->fault = std::move(fault);
  }
}

// The record's name for a fault, e.g. "delay,invalidUtf8".
std::string describe(const Fault& f) {
  std::vector<std::string> parts;
  if (f.reset) parts.push_back("reset");
  if (f.delay.count() > 0) parts.push_back("delay");
  if (f.status) parts.push_back("status");
  if (f.body) parts.push_back("body");
  if (f.invalidUtf8) parts.push_back("invalidUtf8");
  if (f.hugeHeadBytes > 0) parts.push_back("hugeHead");
  if (f.location) parts.push_back("location");
  if (f.announcedLength) parts.push_back("announcedLength");
  if (f.endlessChunked) parts.push_back("endlessChunked");
  if (f.stallMidBody.count() > 0) parts.push_back("stallMidBody");
  if (f.closeMidBody) parts.push_back("closeMidBody");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out.empty() ? "none" : out;
}

// Sends the reply, broken as the route's fault says.
Task<void> deliver(ImplPtr self, HttpExchange& ex, Service service, std::optional<Route> route,
                   Reply reply, std::uint64_t id) {
  const auto fault = route ? self->takeFault(*route) : std::nullopt;
  if (!fault) {
    setStatus(*self, id, reply.status, {});
    ex.setStatus(reply.status);
    for (const auto& [n, v] : reply.headers) ex.setHeader(n, v);
    co_await ex.send(std::move(reply.body));
    co_return;
  }
  const Fault& f = *fault;
  // Marked before any wait, so that a test sees a stalled request as such.
  setStatus(*self, id, 0, describe(f));
  if (f.reset) {
    ex.reset();
    co_return;
  }
  if (f.delay.count() > 0) {
    const bool ran = co_await pause(self, service, f.delay);
    if (!ran) co_return;
  }
  if (f.status) reply.status = *f.status;
  if (f.body) reply.body = *f.body;
  if (f.location) reply.header("Location", *f.location);
  if (f.invalidUtf8) reply.body = spoilUtf8(std::move(reply.body));
  setStatus(*self, id, reply.status, {});

  const bool cut = f.closeMidBody || f.stallMidBody.count() > 0;
  if (f.hugeHeadBytes == 0 && !cut && !f.announcedLength && !f.endlessChunked) {
    ex.setStatus(reply.status);
    for (const auto& [n, v] : reply.headers) ex.setHeader(n, v);
    co_await ex.send(std::move(reply.body));
    co_return;
  }
  if (f.endlessChunked) {
    co_await ex.sendRaw(rawHead(reply, f.hugeHeadBytes, "Transfer-Encoding: chunked"));
    std::ostringstream size;
    size << std::hex << f.pieceBytes;
    const std::string piece = size.str() + "\r\n" + std::string(f.pieceBytes, 'x') + "\r\n";
    // A client that went away makes each write fail at once; the cap ends
    // the loop soon after.
    constexpr int kEndless = 16384;
    for (int i = 0; i < kEndless && f.pieceBytes > 0; ++i) {
      if (!co_await pause(self, service, f.pieceEvery)) co_return;
      co_await ex.sendRaw(piece);
    }
    co_return;
  }
  if (f.announcedLength) {
    co_await ex.sendRaw(
        rawHead(reply, f.hugeHeadBytes, "Content-Length: " + std::to_string(*f.announcedLength)) +
        reply.body);
    co_await pause(self, service, std::chrono::hours(24));
    co_return;
  }
  if (cut && reply.body.size() < 2) reply.body = installerPage(PageFormat::oldest, {});
  const std::string head =
      rawHead(reply, f.hugeHeadBytes, "Content-Length: " + std::to_string(reply.body.size()));
  if (!cut) {
    co_await ex.sendRaw(head + reply.body);
    co_return;
  }
  const std::size_t half = reply.body.size() / 2;
  co_await ex.sendRaw(head + reply.body.substr(0, half));
  if (f.stallMidBody.count() > 0) {
    const bool ran = co_await pause(self, service, f.stallMidBody);
    if (!ran) co_return;
  }
  if (!f.closeMidBody) co_await ex.sendRaw(std::string_view(reply.body).substr(half));
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

Reply ecpText(int status, std::string_view body) {
  Reply r;
  r.status = status;
  r.header("Server", "Roku/12.5.0 UPnP/1.0 Roku/12.5.0");
  if (!body.empty()) r.header("Content-Type", "text/plain; charset=utf-8");
  r.body = Bytes(body);
  return r;
}

Task<void> serveEcp(ImplPtr self, HttpExchange& ex) {
  if (!self) co_return;
  const std::uint64_t id = self->record("ecp", ex);
  co_await ex.readAll();
  const std::string path = ex.path();
  const std::string& method = ex.method();
  auto& p = *self;

  Route route = Route::deviceInfo;
  Reply reply;
  if (path == "/" || path == "/query/device-info") {
    route = path == "/" ? Route::deviceDescription : Route::deviceInfo;
    if (method != "GET" && method != "HEAD") {
      reply = ecpText(405, "");
    } else {
      reply = ecpText(200, "");
      reply.header("Content-Type", "text/xml; charset=\"utf-8\"");
      if (route == Route::deviceDescription) {
        reply.body = deviceDescription(p.facts());
      } else {
        reply.body = p.config.deviceInfoDocument ? *p.config.deviceInfoDocument
                                                 : deviceInfoDocument(p.facts());
      }
    }
  } else if (startsWith(path, "/keypress/") || startsWith(path, "/keydown/") ||
             startsWith(path, "/keyup/")) {
    route = Route::keypress;
    const std::size_t slash = path.find('/', 1);
    const std::string key = percentDecode(path.substr(slash + 1));
    if (Record* r = p.find(id)) r->key = key;
    if (method != "POST") {
      reply = ecpText(405, "");
    } else if (key.empty()) {
      reply = ecpText(400, "");
    } else if (p.config.limitedMode) {
      reply = ecpText(403, kLimitedModeBody);
    } else {
      if (startsWith(path, "/keypress/")) p.keyPressed(key);
      reply = ecpText(200, "");
    }
  } else if (startsWith(path, "/launch/")) {
    route = Route::launch;
    if (method != "POST") {
      reply = ecpText(405, "");
    } else {
      ++p.launches;
      if (path == "/launch/dev") p.printConsole(p.config.consoleLaunchLines);
      reply = ecpText(200, "");
    }
  } else {
    co_await deliver(self, ex, Service::ecp, std::nullopt, ecpText(404, ""), id);
    co_return;
  }
  co_await deliver(self, ex, Service::ecp, route, std::move(reply), id);
}

// Reads the request body, at most `bytesPerSecond` a second when that is not
// 0; none when the connection broke or the installer closed meanwhile.
Task<std::optional<Bytes>> readBody(ImplPtr self, HttpExchange& ex, std::uint64_t bytesPerSecond) {
  Bytes body;
  if (auto length = ex.header("content-length")) {
    try {
      body.reserve(std::min<std::size_t>(std::stoull(*length), std::size_t{1} << 30));
    } catch (const std::exception&) {
    }
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    for (;;) {
      auto chunk = co_await ex.readChunk();
      if (!chunk) break;
      body += *chunk;
      if (bytesPerSecond == 0) continue;
      // Hold the next read until the bytes so far are due at this rate.
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(body.size()) /
                                                                 static_cast<double>(bytesPerSecond)));
      const auto now = std::chrono::steady_clock::now();
      if (due > now &&
          !co_await pause(self, Service::installer, std::chrono::duration_cast<Duration>(due - now))) {
        co_return std::nullopt;
      }
    }
  } catch (const platform::Failure&) {
    co_return std::nullopt;
  }
  co_return body;
}

// Reads part of the upload, then cuts the connection.
Task<void> resetMidUpload(HttpExchange& ex, std::size_t after) {
  if (after == 0) {
    after = 64 * 1024;
    if (auto length = ex.header("content-length")) {
      try {
        after = std::max<std::size_t>(1, std::stoull(*length) / 2);
      } catch (const std::exception&) {
      }
    }
  }
  std::size_t got = 0;
  try {
    while (got < after) {
      auto chunk = co_await ex.readChunk();
      if (!chunk) break;
      got += chunk->size();
    }
  } catch (const platform::Failure&) {
  }
  ex.reset();
}

Task<void> printLater(ImplPtr self, Duration delay, std::vector<std::string> lines) {
  const bool ran = co_await pause(self, Service::installer, delay);
  if (ran) self->printConsole(lines);
}

Task<void> serveUpload(ImplPtr self, HttpExchange& ex, std::uint64_t id) {
  auto& p = *self;
  if (auto it = p.config.faults.find(Route::upload); it != p.config.faults.end() && it->second.reset) {
    const auto fault = p.takeFault(Route::upload);
    if (fault) {
      setStatus(p, id, 0, describe(*fault));
      co_await resetMidUpload(ex, fault->resetAfterBytes);
      co_return;
    }
  }

  auto body = co_await readBody(self, ex, p.config.uploadBytesPerSecond);
  if (!body) {
    setStatus(*self, id, 0, "client went away");
    co_return;
  }

  UploadRecord u;
  u.contentType = ex.header("content-type").value_or("");
  u.authorization = ex.header("authorization").value_or("");
  u.bodySize = body->size();
  UploadForm form;
  std::size_t fileOffset = 0;
  try {
    const auto parts = parseMultipart(*body, multipartBoundary(u.contentType));
    u.formParsed = form.parsed = true;
    for (const auto& part : parts) {
      if (part.filename) {
        if (form.hasFile) continue;
        form.hasFile = true;
        u.fileField = part.name;
        u.fileName = part.filename;
        u.fileContentType = form.fileContentType = part.contentType;
        fileOffset = static_cast<std::size_t>(part.data.data() - body->data());
        form.file = part.data;
        u.fileSize = part.data.size();
        u.fileMd5 = form.fileMd5 = md5Hex(part.data);
      } else {
        if (part.name == "mysubmit" && form.mysubmit.empty()) form.mysubmit = std::string(part.data);
        if (part.name == "passwd") form.passwd = true;
        u.fields.push_back(FormField{part.name, std::string(part.data)});
      }
    }
    if (!form.hasFile) u.formProblem = "no file part";
  } catch (const MultipartError& e) {
    u.formProblem = e.what();
  }

  DigestVerdict verdict;
  if (u.authorization.empty()) {
    verdict.problem = "no credentials";
  } else {
    verdict = p.digest.verify(u.authorization, "POST", ex.target(), p.config.realm, kUser,
                              p.config.password);
  }
  u.digestVerified = verdict.verified;
  u.digestProblem = verdict.problem;

  Reply reply;
  std::vector<std::string> consoleLines;
  bool installing = false;
  if (!verdict.verified) {
    reply = p.unauthorized(verdict.stale);
  } else {
    UploadAnswer answer = answerUpload(p.config, form, p.installedMd5);
    reply.status = answer.status;
    reply.header("Content-Type", std::string(kHtml));
    reply.body = std::move(answer.body);
    consoleLines = std::move(answer.consoleLines);
    installing = answer.installs;
    if (installing) {
      p.installedMd5 = u.fileMd5;
      p.installedPackage.reset();
    }
  }
  form.file = {};

  // The file's bytes are kept by cutting the body down to them (no second
  // copy of a large package).
  if (form.hasFile && p.config.recordFileBytes) {
    body->resize(fileOffset + u.fileSize);
    body->erase(0, fileOffset);
    u.fileBytes = std::move(*body);
    if (installing) p.installedPackage = u.fileBytes;
  }
  body.reset();
  if (Record* r = p.find(id)) r->upload = std::move(u);

  if (!consoleLines.empty()) {
    if (p.config.consoleDelay.count() > 0) {
      platform::spawn(printLater(self, p.config.consoleDelay, std::move(consoleLines)));
    } else {
      p.printConsole(consoleLines);
    }
  }
  co_await deliver(self, ex, Service::installer, Route::upload, std::move(reply), id);
}

bool authorized(SimulatedPlayer::Impl& p, HttpExchange& ex) {
  const auto auth = ex.header("authorization");
  if (!auth) return false;
  return p.digest
      .verify(*auth, ex.method(), ex.target(), p.config.realm, kUser, p.config.password)
      .verified;
}

Task<void> serveInstaller(ImplPtr self, HttpExchange& ex) {
  if (!self) co_return;
  auto& p = *self;
  const std::uint64_t id = p.record("installer", ex);
  const std::string path = ex.path();
  const std::string& method = ex.method();

  if (path == "/plugin_install" && method == "POST") {
    co_await serveUpload(self, ex, id);
    co_return;
  }
  co_await ex.readAll();

  Reply reply;
  std::optional<Route> route;
  const bool get = method == "GET" || method == "HEAD";
  if (path == "/" || path == "/plugin_install") {
    route = path == "/" ? Route::installerRoot : Route::probe;
    if (!get) {
      reply.status = 405;
    } else if (authorized(p, ex)) {
      reply = p.page(200, {});
    } else if (*route == Route::installerRoot) {
      reply = p.config.rootReply == RootReply::page ? p.page(200, {}) : p.unauthorized(false);
    } else {
      switch (p.config.probeReply) {
        case ProbeReply::digest: reply = p.unauthorized(false); break;
        case ProbeReply::noChallenge:
          reply.status = 401;
          reply.header("Content-Type", std::string(kHtml));
          reply.body = unauthorizedPage();
          break;
        case ProbeReply::ok: reply = p.page(200, {}); break;
        case ProbeReply::notFound:
          reply.status = 404;
          reply.header("Content-Type", std::string(kHtml));
          reply.body = "<html><body><h1>404 Not Found</h1></body></html>\n";
          break;
      }
    }
  } else {
    reply.status = 404;
    reply.header("Content-Type", std::string(kHtml));
    reply.body = "<html><body><h1>404 Not Found</h1></body></html>\n";
  }
  co_await deliver(self, ex, Service::installer, route, std::move(reply), id);
}

}  // namespace

void SimulatedPlayer::Impl::start() {
  if (running) throw std::logic_error("the simulated player is already running");
  ecpPort = options.ecpPort;
  installerPort = options.installerPort;
  consolePort = options.consolePort;
  try {
    ecp = std::make_unique<platform::HttpServer>(options.address, ecpPort, handler(&serveEcp));
    ecpPort = ecp->port();
    ecp->start();
    running = true;
    if (developerMode) {
      openInstaller();
    } else {
      // Learn the port numbers that will be used once developer mode is on.
      installerPort =
          platform::HttpServer(options.address, installerPort, [](HttpExchange&) -> Task<void> {
            co_return;
          }).port();
      if (options.console) consolePort = ConsoleServer(options.address, consolePort).port();
    }
    if (options.ssdp) {
      SsdpResponder::Options o;
      o.interfaceAddress = options.ssdpInterface;
      o.group = options.ssdpGroup;
      o.port = options.ssdpPort;
      o.replyAddress = options.address;
      ssdp = std::make_unique<SsdpResponder>(
          o, [weak = weak_from_this()](std::string_view datagram, const std::string& from,
                                       std::uint16_t) -> std::vector<std::string> {
            auto self = weak.lock();
            if (!self) return {};
            return self->searched(datagram, from);
          });
    }
  } catch (...) {
    stop();
    throw;
  }
}

void SimulatedPlayer::Impl::openInstaller() {
  if (!installer) {
    installer = std::make_unique<platform::HttpServer>(options.address, installerPort,
                                                       handler(&serveInstaller));
    installerPort = installer->port();
    installer->start();
  }
  if (options.console && !console) {
    console = std::make_unique<ConsoleServer>(options.address, consolePort);
    consolePort = console->port();
    console->start(config.consoleBanner, [weak = weak_from_this()] {
      auto self = weak.lock();
      return self && self->config.consoleFlood;
    });
  }
}

void SimulatedPlayer::Impl::closeInstaller() {
  ++installerGeneration;
  installer.reset();
  if (console) {
    console->close();
    console.reset();
  }
}

void SimulatedPlayer::Impl::stop() {
  ++ecpGeneration;
  closeInstaller();
  ecp.reset();
  ssdp.reset();
  running = false;
}

void SimulatedPlayer::Impl::setDeveloperMode(bool on) {
  developerMode = on;
  if (!running) return;
  if (on) {
    openInstaller();
  } else {
    closeInstaller();
  }
}

SimulatedPlayer::SimulatedPlayer(Options options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

SimulatedPlayer::~SimulatedPlayer() { impl_->stop(); }

void SimulatedPlayer::start() { impl_->start(); }
void SimulatedPlayer::stop() { impl_->stop(); }

const std::string& SimulatedPlayer::address() const { return impl_->options.address; }
std::uint16_t SimulatedPlayer::ecpPort() const { return impl_->ecpPort; }
std::uint16_t SimulatedPlayer::installerPort() const { return impl_->installerPort; }
std::uint16_t SimulatedPlayer::consolePort() const { return impl_->consolePort; }
std::uint16_t SimulatedPlayer::ssdpPort() const {
  return impl_->ssdp ? impl_->ssdp->port() : 0;
}
std::string SimulatedPlayer::ecpUrl() const {
  return "http://" + address() + ":" + std::to_string(ecpPort());
}
std::string SimulatedPlayer::installerUrl() const {
  return "http://" + address() + ":" + std::to_string(installerPort());
}

PlayerConfig& SimulatedPlayer::config() { return impl_->config; }
const PlayerConfig& SimulatedPlayer::config() const { return impl_->config; }

bool SimulatedPlayer::developerMode() const { return impl_->developerMode; }
void SimulatedPlayer::setDeveloperMode(bool on) { impl_->setDeveloperMode(on); }

void SimulatedPlayer::applyJson(const boost::json::object& changes) {
  boost::json::object rest = changes;
  std::optional<bool> mode;
  if (auto it = rest.find("developerMode"); it != rest.end()) {
    if (!it->value().is_bool()) throw std::invalid_argument("developerMode: expected true or false");
    mode = it->value().get_bool();
    rest.erase(it);
  }
  impl_->config = withJson(impl_->config, rest);
  if (mode && *mode != impl_->developerMode) setDeveloperMode(*mode);
}

boost::json::object SimulatedPlayer::configJson() const {
  auto o = toJson(impl_->config);
  o["developerMode"] = impl_->developerMode;
  return o;
}

const std::vector<Record>& SimulatedPlayer::records() const { return impl_->records; }
void SimulatedPlayer::clearRecords() {
  impl_->records.clear();
  impl_->pressedKeys.clear();
}

boost::json::array SimulatedPlayer::recordsJson() const {
  boost::json::array a;
  for (const auto& r : impl_->records) a.push_back(toJson(r));
  return a;
}

std::vector<std::string> SimulatedPlayer::keys() const { return impl_->pressedKeys; }

int SimulatedPlayer::developerSettingsOpened() const { return impl_->developerSettingsOpened; }

const std::optional<std::string>& SimulatedPlayer::installedPackageMd5() const {
  return impl_->installedMd5;
}

const std::optional<platform::Bytes>& SimulatedPlayer::installedPackage() const {
  return impl_->installedPackage;
}

std::size_t SimulatedPlayer::consoleClients() const {
  return impl_->console ? impl_->console->clients() : 0;
}

void SimulatedPlayer::writeConsole(std::string_view bytes) {
  if (impl_->console) impl_->console->broadcast(bytes);
}

boost::json::object SimulatedPlayer::stateJson() const {
  boost::json::object o;
  o["running"] = impl_->running;
  o["developerMode"] = impl_->developerMode;
  o["address"] = address();
  o["ecpPort"] = ecpPort();
  o["installerPort"] = installerPort();
  o["consolePort"] = consolePort();
  o["ssdpPort"] = ssdpPort();
  boost::json::array keyList;
  for (const auto& k : keys()) keyList.emplace_back(k);
  o["keys"] = std::move(keyList);
  o["developerSettingsOpened"] = impl_->developerSettingsOpened;
  o["launches"] = impl_->launches;
  o["consoleClients"] = consoleClients();
  o["installedPackageMd5"] = impl_->installedMd5 ? boost::json::value(*impl_->installedMd5)
                                                  : boost::json::value(nullptr);
  o["records"] = impl_->records.size();
  return o;
}

// --- Names.

const char* toString(Route r) {
  switch (r) {
    case Route::deviceDescription: return "deviceDescription";
    case Route::deviceInfo: return "deviceInfo";
    case Route::keypress: return "keypress";
    case Route::launch: return "launch";
    case Route::installerRoot: return "installerRoot";
    case Route::probe: return "probe";
    case Route::upload: return "upload";
  }
  return "";
}

const char* toString(Outcome o) {
  switch (o) {
    case Outcome::installed: return "installed";
    case Outcome::identical: return "identical";
    case Outcome::refused: return "refused";
    case Outcome::automatic: return "auto";
    case Outcome::custom: return "custom";
  }
  return "";
}

const char* toString(PageFormat f) {
  switch (f) {
    case PageFormat::current: return "current";
    case PageFormat::earlier: return "earlier";
    case PageFormat::oldest: return "oldest";
  }
  return "";
}

const char* toString(RootReply r) { return r == RootReply::challenge ? "challenge" : "page"; }

const char* toString(UpdateCheck u) {
  switch (u) {
    case UpdateCheck::done: return "done";
    case UpdateCheck::duePage: return "page";
    case UpdateCheck::dueStatus: return "577";
  }
  return "";
}

const char* toString(ProbeReply p) {
  switch (p) {
    case ProbeReply::digest: return "digest";
    case ProbeReply::noChallenge: return "noChallenge";
    case ProbeReply::ok: return "ok";
    case ProbeReply::notFound: return "notFound";
  }
  return "";
}

namespace {
template <class E, std::size_t N>
std::optional<E> lookup(std::string_view s, const std::array<E, N>& all) {
  for (E e : all) {
    if (s == toString(e)) return e;
  }
  return std::nullopt;
}
}  // namespace

std::optional<Route> routeFromString(std::string_view s) {
  return lookup(s, std::array{Route::deviceDescription, Route::deviceInfo, Route::keypress,
                              Route::launch, Route::installerRoot, Route::probe, Route::upload});
}
std::optional<Outcome> outcomeFromString(std::string_view s) {
  return lookup(s, std::array{Outcome::installed, Outcome::identical, Outcome::refused,
                              Outcome::automatic, Outcome::custom});
}
std::optional<PageFormat> pageFormatFromString(std::string_view s) {
  return lookup(s, std::array{PageFormat::current, PageFormat::earlier, PageFormat::oldest});
}
std::optional<RootReply> rootReplyFromString(std::string_view s) {
  return lookup(s, std::array{RootReply::challenge, RootReply::page});
}
std::optional<UpdateCheck> updateCheckFromString(std::string_view s) {
  return lookup(s, std::array{UpdateCheck::done, UpdateCheck::duePage, UpdateCheck::dueStatus});
}
std::optional<ProbeReply> probeReplyFromString(std::string_view s) {
  return lookup(s, std::array{ProbeReply::digest, ProbeReply::noChallenge, ProbeReply::ok,
                              ProbeReply::notFound});
}

}  // namespace sim
