// The ECP service (port 8060) and the SSDP search that leads to it.
//
// GET or HEAD / and /query/device-info give the device description and the
// device information, /query/apps the installed channels (installed_apps.h)
// (405 for another method); POST /keypress/K,
// /keydown/K and /keyup/K take a key (400 without one, 403 with
// kLimitedModeBody in limited mode), and ten key presses in the Developer
// Settings order open that screen; POST /launch/... counts a launch and
// /launch/dev prints the configured console lines. Anything else is 404.
// Every reply passes through deliver(), so each route can carry a fault.
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <string>

#include "platform/event_loop.h"
#include "roku_sim/fault_delivery.h"
#include "roku_sim/simulated_player_internal.h"

namespace sim {
namespace {

constexpr std::string_view kLimitedModeBody = "ECP command not allowed in Limited mode.";
// keyPressed compares the latest keys with this list, and its length also sets how many keys are
// kept.
constexpr std::array<std::string_view, 10> kDeveloperSettingsKeys = {
    "Home", "Home", "Home", "Up", "Up", "Right", "Left", "Right", "Left", "Right"};

// Turns %41 into A and copies everything else, including a plus sign and a percent sign without
// two hex digits after it.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the string, so a trailing %4 stays as it is. Checking them first
    // also means that stoi is given only valid hex and does not throw.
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

bool startsWith(std::string_view s, std::string_view prefix) {
  // substr stops at the end of the string, so a string shorter than the prefix simply compares
  // unequal.
  return s.substr(0, prefix.size()) == prefix;
}

Reply ecpText(int status, std::string_view body) {
  Reply r;
  r.status = status;
  r.header("Server", "Roku/12.5.0 UPnP/1.0 Roku/12.5.0");
  // An empty body gets no content type, which lets the XML routes start from an empty reply and
  // add their own.
  if (!body.empty()) r.header("Content-Type", "text/plain; charset=utf-8");
  r.body = Bytes(body);
  return r;
}

}  // namespace

Task<void> serveEcp(ImplPtr self, HttpExchange& ex) {
  if (!self) co_return;
  // Recorded before the body is awaited; the id is how the record is found again afterwards.
  const std::uint64_t id = self->record("ecp", ex);
  co_await ex.readAll();
  const std::string path = ex.path();
  const std::string& method = ex.method();
  auto& p = *self;

  // The starting value is a placeholder: each branch that reaches the final deliver sets its own
  // route, and the 404 branch returns before it.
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
        // A configured document is sent as it stands in place of the generated one.
        reply.body = p.config.deviceInfoDocument ? *p.config.deviceInfoDocument
                                                 : deviceInfoDocument(p.facts());
      }
    }
  } else if (path == "/query/apps") {
    route = Route::apps;
    if (method != "GET" && method != "HEAD") {
      reply = ecpText(405, "");
    } else {
      reply = ecpText(200, "");
      reply.header("Content-Type", "text/xml; charset=\"utf-8\"");
      reply.body = appsDocument(p.installedApp);
    }
  } else if (startsWith(path, "/keypress/") || startsWith(path, "/keydown/") ||
             startsWith(path, "/keyup/")) {
    route = Route::keypress;
    // Finds the slash after the command: in /keypress/Home it is at index 9, so the key is Home.
    // The prefix test guarantees that it exists.
    const std::size_t slash = path.find('/', 1);
    const std::string key = percentDecode(path.substr(slash + 1));
    // Noted before the checks below, so a refused key shows in the record too. The lookup can find
    // nothing, hence the test.
    if (Record* r = p.find(id)) r->key = key;
    if (method != "POST") {
      reply = ecpText(405, "");
    } else if (key.empty()) {
      reply = ecpText(400, "");
    } else if (p.config.limitedMode) {
      reply = ecpText(403, kLimitedModeBody);
    } else {
      // Only a full press counts towards the key sequence; keydown and keyup are answered with 200
      // and change nothing here.
      if (startsWith(path, "/keypress/")) p.keyPressed(key);
      reply = ecpText(200, "");
    }
  } else if (startsWith(path, "/launch/")) {
    route = Route::launch;
    if (method != "POST") {
      reply = ecpText(405, "");
    } else {
      ++p.launches;
      // Every launch path is counted above, but only this exact path prints the console lines.
      if (path == "/launch/dev") p.printConsole(p.config.consoleLaunchLines);
      reply = ecpText(200, "");
    }
  } else {
    // Awaited by name: see platform/task.h.
    auto notFound = deliver(self, ex, Service::ecp, std::nullopt, ecpText(404, ""), id);
    co_await std::move(notFound);
    co_return;
  }
  // Awaited by name: see platform/task.h.
  auto answering = deliver(self, ex, Service::ecp, route, std::move(reply), id);
  co_await std::move(answering);
}

std::vector<std::string> SimulatedPlayer::Impl::searched(std::string_view datagram,
                                                        const std::string& from) {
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
    // Without a newline the rest is the last line, and dropping all of it ends the loop.
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      const std::size_t sp = line.find(' ');
      r.method = std::string(line.substr(0, sp));
      if (sp != std::string_view::npos) {
        // For "M-SEARCH * HTTP/1.1" the spaces are at 8 and 10, so the path is the single
        // character at 9. Without a second space it runs to the end of the line.
        const std::size_t sp2 = line.find(' ', sp + 1);
        r.path = std::string(line.substr(sp + 1, sp2 == std::string_view::npos ? sp2 : sp2 - sp - 1));
      }
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    // Skips lines that are not headers, among them the blank line that ends the request.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  std::vector<std::string> answers;
  // The datagram is recorded whether or not it is answered; only an answered one gets status 200.
  if (config.answerSsdp && isRokuSearch(datagram)) {
    const std::string location = config.ssdpLocation.value_or(
        "http://" + options.address + ":" + std::to_string(ecpPort) + "/");
    answers.push_back(ssdpAnswer(location, config.serialNumber, macAddressOf(config)));
    if (config.ssdpFlood > 0) {
      std::vector<std::string> flood =
          ssdpFlood(answers.front(), location, config.ssdpFlood);
      // The flood is appended, so the player's own answer stays first.
      answers.insert(answers.end(), std::make_move_iterator(flood.begin()),
                     std::make_move_iterator(flood.end()));
    }
    r.status = 200;
  }
  records.push_back(std::move(r));
  return answers;
}


void SimulatedPlayer::Impl::keyPressed(const std::string& key) {
  pressedKeys.push_back(key);
  recentKeys.push_back(key);
  // Keeps a sliding window of the last ten keys. With one extra Home in front of the sequence, the
  // eleventh key pushes that Home out and the sequence still matches.
  if (recentKeys.size() > kDeveloperSettingsKeys.size()) recentKeys.erase(recentKeys.begin());
  // Both ranges are given with their ends, so a window of fewer than ten keys is unequal.
  if (std::equal(recentKeys.begin(), recentKeys.end(), kDeveloperSettingsKeys.begin(),
                 kDeveloperSettingsKeys.end())) {
    ++developerSettingsOpened;
    // Starting afresh means the next opening takes ten new keys.
    recentKeys.clear();
    // The opening is counted in any case; developer mode is turned on only if the settings allow
    // it and it is still off.
    if (config.enableDeveloperModeOnSequence && !developerMode) setDeveloperMode(true);
  }
}

}  // namespace sim
