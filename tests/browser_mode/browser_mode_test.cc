// Browser mode end to end: the built roku_installer with a stand-in xdg-open
// first on PATH that records its arguments, inside a private network. The
// installer is the one ROKU_INSTALLER_UNDER_TEST names, if any (the Windows
// build under wine runs the tests that do not depend on xdg-open).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "child_process.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/http_reply.h"
#include "support/installer_under_test.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Reply;

platform::Task<Reply> callAsync(std::string method, std::string url, std::string token,
                                std::optional<std::string> body) {
  platform::HttpClient client;
  const std::optional<platform::Duration> limit = 10s;
  auto request = co_await client.open(method, url, limit);
  if (!token.empty()) request.setHeader("x-token", token);
  const std::string sent = body.value_or("");
  auto response = co_await request.send(sent, limit);
  Reply reply;
  reply.status = response.status();
  reply.headers = response.headers();
  reply.body = co_await response.readAll(limit);
  co_return reply;
}

class BrowserMode : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();
    bin_ = dir_.path() + "/bin";
    std::filesystem::create_directory(bin_);
    record_ = dir_.path() + "/opener-args";
    useOpener("exit 0");
  }

  // The stand-in opener: records each argument, ended by a NUL byte, then
  // runs `body`.
  void useOpener(const std::string& body) {
    const std::string script = dir_.write(
        "bin/xdg-open",
        "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$ROKU_TEST_RECORD\"\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
  }

  // The installer with the stand-in opener first on PATH; `env` adds to or
  // changes its environment.
  std::unique_ptr<ChildProcess> startInstaller(
      const std::vector<std::string>& args,
      const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const char* path = ::getenv("PATH");
    std::vector<std::pair<std::string, std::string>> all{
        {"PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin")}, {"ROKU_TEST_RECORD", record_}};
    all.insert(all.end(), env.begin(), env.end());
    return std::make_unique<ChildProcess>(testing_support::installerUnderTest(), args, all);
  }

  // Reads the lines the installer prints at start and keeps the page
  // address from the indented one.
  void readBanner(ChildProcess& installer) {
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
      auto line = installer.readLine(10s);
      ASSERT_TRUE(line) << "after " << lines.size() << " lines; stderr: " << installer.errors();
      lines.push_back(*line);
    }
    EXPECT_EQ(lines[0], "VelvetCast Roku installer");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "The installer is open in your browser. If it did not open, go to:");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Close the browser tab (or press Ctrl+C here) when you are done.");
    static const std::regex form(R"(  (http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32})))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[3], match, form)) << lines[3];
    address_ = match[1];
    origin_ = "http://127.0.0.1:" + std::string(match[2]);
    token_ = match[3];
  }

  Reply api(const std::string& path, std::optional<std::string> body = std::string("{}")) {
    return platform::run(callAsync(body ? "POST" : "GET", origin_ + path, token_, body));
  }

  // Polls the status until the job is no longer running.
  boost::json::object finalStatus() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      auto status = boost::json::parse(api("/api/status", std::nullopt).body).as_object();
      if (status.at("state") != "running" || std::chrono::steady_clock::now() > deadline) {
        return status;
      }
      platform::run(platform::sleep(50ms));
    }
  }

  bool openerRan() const { return std::filesystem::exists(record_); }

  // Waits until the opener has recorded its arguments; gives them.
  std::optional<std::string> openerArguments() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (openerRan()) {
        platform::run(platform::sleep(50ms));
        return platform::readFile(record_);
      }
      platform::run(platform::sleep(20ms));
    }
    return std::nullopt;
  }

  testing_support::TempDir dir_;
  std::string bin_;
  std::string record_;
  std::string address_;
  std::string origin_;
  std::string token_;
};

TEST_F(BrowserMode, NoBrowserPrintsTheAddressServesThePageAndQuits) {
  auto installer = startInstaller({"--no-browser"});
  readBanner(*installer);
  ASSERT_FALSE(address_.empty());

  const Reply page = platform::run(callAsync("GET", address_, "", std::nullopt));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(api("/api/ping", std::nullopt).body, R"({"ok":true})");
  EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");

  EXPECT_EQ(installer->wait(10s), 0);
  EXPECT_EQ(installer->errors(), "");
  EXPECT_EQ(installer->pendingOutput(), "");
  EXPECT_FALSE(openerRan());
}

TEST_F(BrowserMode, OpensThePageWithTheAddressAsTheOnlyArgument) {
  auto installer = startInstaller({});
  readBanner(*installer);
  EXPECT_EQ(openerArguments(), address_ + '\0');
  EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
  EXPECT_EQ(installer->wait(10s), 0);
  EXPECT_EQ(installer->errors(), "");
}

TEST_F(BrowserMode, BrowserLeftRunningByTheOpenerDoesNotKeepTheProgram) {
  // The opener leaves a "browser" behind that holds its output streams for
  // 30 seconds.
  useOpener("sleep 30 &\necho $! > \"$ROKU_TEST_RECORD.pid\"\nexit 0");
  auto installer = startInstaller({});
  readBanner(*installer);
  ASSERT_TRUE(openerArguments());
  platform::run(platform::sleep(200ms));
  EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
  EXPECT_EQ(installer->wait(10s), 0);
  const std::string pid = platform::readFile(record_ + ".pid");
  if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
}

TEST_F(BrowserMode, MissingOpenerWithoutASessionBusStillServes) {
  std::filesystem::remove(bin_ + "/xdg-open");
  auto installer = std::make_unique<ChildProcess>(
      ROKU_INSTALLER_BIN, std::vector<std::string>{},
      std::vector<std::pair<std::string, std::string>>{{"PATH", dir_.path() + "/empty"}});
  readBanner(*installer);
  EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
  EXPECT_EQ(installer->wait(10s), 0);
  EXPECT_EQ(installer->errors(), "");
}

// A session bus of the test's own (never the user's), listening in a folder
// of the test's, with the stand-in notification service on it, which records
// each notification in `record` (see notice_recorder.cc).
class PrivateSessionBus {
 public:
  static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

  enum class Service { answers, neverAnswers };

  PrivateSessionBus(const std::string& folder, const std::string& record,
                    Service service = Service::answers) {
    std::filesystem::create_directories(folder);
    const std::string config = folder + "/session.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << folder << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    daemon_ = std::make_unique<ChildProcess>(
        kDaemon, std::vector<std::string>{"--nofork", "--print-address=1",
                                          "--config-file=" + config});
    const auto address = daemon_->readLine(10s);
    if (!address) {
      ADD_FAILURE() << "dbus-daemon did not start: " << daemon_->errors();
      return;
    }
    address_ = *address;
    recorder_ = std::make_unique<ChildProcess>(
        NOTICE_RECORDER_BIN,
        service == Service::answers ? std::vector<std::string>{record}
                                    : std::vector<std::string>{record, "--never-answer"},
        std::vector<std::pair<std::string, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", address_}});
    if (recorder_->readLine(10s) != "ready") {
      ADD_FAILURE() << "the notification service did not start: " << recorder_->errors();
    }
  }

  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> recorder_;
  std::string address_;
};

// The notifications in a recorder's file: five fields each.
std::vector<std::vector<std::string>> recordedNotices(const std::string& record) {
  std::vector<std::vector<std::string>> notices;
  if (!std::filesystem::exists(record)) return notices;
  const std::string text = platform::readFile(record);
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\0', at);
    if (end == std::string::npos) break;
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
    if (fields.size() == 5) notices.push_back(std::exchange(fields, {}));
  }
  return notices;
}

// When the opener does not take the address, the program says so after the
// banner and in a desktop notification, both with the address; when it
// does, neither. Each case on a private session bus with a stand-in
// notification service.
TEST_F(BrowserMode, OpenerThatFailsIsToldInTheTerminalAndTheDesktop) {
  if (!std::filesystem::exists(PrivateSessionBus::kDaemon)) GTEST_SKIP() << "no dbus-daemon";
  using Service = PrivateSessionBus::Service;
  const struct {
    const char* name;
    std::optional<std::string> opener;  // none: no opener on PATH
    bool told;
    Service service = Service::answers;
  } cases[] = {
      {"opener ends with status 1", "exit 1", true},
      {"no opener", std::nullopt, true},
      {"opener takes it", "exit 0", false},
      // The program gives up on the call and still ends when asked (within
      // the 10 s that wait() allows; sd-bus alone would wait 25 s).
      {"the service never answers", "exit 1", true, Service::neverAnswers},
  };
  const std::string limitSentence =
      "The installer stops by itself if the page is not opened within 2 minutes.";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.path() + "/bus" + std::to_string(++n);
    const std::string record = folder + "-notices";
    PrivateSessionBus bus(folder, record, c.service);
    std::vector<std::pair<std::string, std::string>> env{
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    if (c.opener) {
      useOpener(*c.opener);
    } else {
      env.emplace_back("PATH", dir_.path() + "/empty");
    }
    auto installer = startInstaller({}, env);
    readBanner(*installer);
    if (c.told) {
      std::vector<std::string> lines;
      for (int i = 0; i < 4; ++i) lines.push_back(installer->readLine(10s).value_or("(none)"));
      EXPECT_EQ(lines, (std::vector<std::string>{
                           "", "Could not open your browser. Open this address in it:",
                           "  " + address_, limitSentence}));
      // The notification is sent right after the lines.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (recordedNotices(record).empty() && std::chrono::steady_clock::now() < deadline) {
        platform::run(platform::sleep(20ms));
      }
    }
    EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
    EXPECT_EQ(installer->wait(10s), 0);
    EXPECT_EQ(installer->errors(), "");
    EXPECT_EQ(installer->pendingOutput(), "");
    const auto notices = recordedNotices(record);
    if (!c.told) {
      EXPECT_TRUE(notices.empty());
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (std::vector<std::string>{
                              "VelvetCast Roku Installer", "roku-installer",
                              "Could not open your browser.",
                              "Open this address in it:\n" + address_ + "\n" + limitSentence,
                              "120000"}));
  }
}

// Where a running installer names its page: the session folder that
// private_network_main gave this test process.
std::string pageAddressFile() {
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/roku_installer/page-address";
}

// A second launch while an installer runs opens that installer's page,
// prints its address and ends at once, starting no installer of its own.
TEST_F(BrowserMode, SecondLaunchOpensTheRunningInstallersPage) {
  auto first = startInstaller({});
  readBanner(*first);
  ASSERT_EQ(openerArguments(), address_ + '\0');
  EXPECT_EQ(platform::readFile(pageAddressFile()), address_ + "\n");
  std::filesystem::remove(record_);

  auto second = startInstaller({});
  EXPECT_EQ(second->wait(10s), 0);
  EXPECT_EQ(second->pendingOutput(),
            "VelvetCast Roku installer\n\n"
            "The installer is already running; its page is open in your browser. If it did not "
            "open, go to:\n"
            "  " + address_ + "\n");
  EXPECT_EQ(second->errors(), "");
  EXPECT_EQ(openerArguments(), address_ + '\0');
  // The file still names the first, which still serves, and goes with it.
  EXPECT_EQ(platform::readFile(pageAddressFile()), address_ + "\n");
  EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
  EXPECT_EQ(first->wait(10s), 0);
  EXPECT_FALSE(std::filesystem::exists(pageAddressFile()));
}

// A file left by an installer that is gone names an address where nothing
// answers: the next launch starts its own installer and replaces the file.
TEST_F(BrowserMode, StalePageAddressIsReplaced) {
  const struct {
    const char* name;
    std::function<void()> leaveStale;
  } cases[] = {
      {"nothing listens at the address",
       [] {
         platform::replaceFile(pageAddressFile(),
                               "http://127.0.0.1:1/?t=0123456789abcdef0123456789abcdef\n");
       }},
      {"its installer was killed",
       [this] {
         auto killed = startInstaller({"--no-browser"});
         readBanner(*killed);
         // SIGKILL when it goes, with no chance to remove the file.
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.leaveStale();
    ASSERT_TRUE(std::filesystem::exists(pageAddressFile()));
    const std::string stale = platform::readFile(pageAddressFile());
    std::filesystem::remove(record_);
    auto installer = startInstaller({});
    readBanner(*installer);
    EXPECT_NE(stale, address_ + "\n");
    EXPECT_EQ(platform::readFile(pageAddressFile()), address_ + "\n");
    EXPECT_EQ(openerArguments(), address_ + '\0');
    EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
    EXPECT_EQ(installer->wait(10s), 0);
    EXPECT_FALSE(std::filesystem::exists(pageAddressFile()));
  }
}

// Ctrl+C and SIGTERM end the installer with the file that names its page;
// the process still ends as by the signal.
TEST_F(BrowserMode, EndingSignalTakesThePageAddressAlong) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    auto installer = startInstaller({"--no-browser"});
    readBanner(*installer);
    ASSERT_EQ(platform::readFile(pageAddressFile()), address_ + "\n");
    ::kill(installer->pid(), signal);
    EXPECT_EQ(installer->wait(10s), 128 + signal);
    EXPECT_FALSE(std::filesystem::exists(pageAddressFile()));
  }
}

// `zip` with general purpose bit 11 (names in UTF-8) set in every local and
// central header, found by their signatures.
std::string namesMarkedUtf8(std::string zip) {
  const struct {
    std::string_view signature;
    std::size_t flagsAt;
  } headers[] = {{"PK\x03\x04", 6}, {"PK\x01\x02", 8}};
  for (const auto& h : headers) {
    for (auto at = zip.find(h.signature); at != std::string::npos;
         at = zip.find(h.signature, at + 4)) {
      zip[at + h.flagsAt + 1] = static_cast<char>(zip[at + h.flagsAt + 1] | 0x08);
    }
  }
  return zip;
}

TEST_F(BrowserMode, UnusableZipEndsAtOnceWithOneLine) {
  const std::string text = dir_.write("notes.zip", "just some text, no zip\n");
  const std::string tiny = dir_.write("tiny.zip", "PK\x03\x04");
  const auto faulty = testing_support::faultyPackages();
  // The channel in a folder, with a file beside it: a zip that is not mended.
  const auto besideFolder = [](std::string_view folder) {
    auto entries = testing_support::channelEntries(folder);
    entries.push_back({"README.md", "read me\n"});
    return testing_support::zipArchive(entries);
  };
  const std::string folder = dir_.write("folder.zip", besideFolder("velvetcast"));
  const std::string manifestless = dir_.write("manifestless.zip", faulty.noManifest);
  const std::string scriptless = dir_.write("scriptless.zip", faulty.noBrightScript);
  const std::string cut = dir_.write("cut.zip", faulty.cutDirectory);
  const std::string small = dir_.write("small.zip", faulty.tiny);
  // A folder name made to act on the terminal: a carriage return, a line
  // feed, a C1 control sequence and a right-to-left override.
  // Its names are marked as UTF-8, so that they are read as they are.
  const std::string hostile = dir_.write(
      "hostile.zip", namesMarkedUtf8(besideFolder("v\r\nx\xC2\x9B[31m\xE2\x80\xAE")));
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir_.path() + "/missing.zip",
       "Could not read " + dir_.path() + "/missing.zip (no such file or directory).\n"},
      // A folder of zips: packed only when it holds a channel.
      {dir_.path(), "The folder " + dir_.path() +
                        " is not a Roku channel: neither it nor a folder inside it has a file named manifest.\n"},
      {text, text + " is not a zip file.\n"},
      {tiny, tiny + " is not a zip file.\n"},
      {folder, folder + " has the channel inside the folder \"velvetcast\". Make the zip from the "
                        "files inside that folder, so that manifest is at the top.\n"},
      {manifestless, manifestless + " is not a Roku channel: it has no file named manifest.\n"},
      {scriptless, scriptless + " is not a Roku channel: it has no BrightScript files in its "
                                "source folder.\n"},
      {cut, cut + " is damaged or incomplete. Download or copy it again.\n"},
      {small, small + " is not a zip file.\n"},
      {hostile, hostile + " has the channel inside the folder \"v" + fffd + fffd + "x" + fffd +
                    "[31m" + fffd + "\". Make the zip from the files inside that folder, so "
                    "that manifest is at the top.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto installer = startInstaller({"--zip", c.path});
    EXPECT_EQ(installer->wait(10s), 1);
    EXPECT_EQ(installer->errors(), c.error);
    EXPECT_EQ(installer->pendingOutput(), "");
    EXPECT_FALSE(openerRan());
  }
}

// A simulated player on 127.0.0.2 at the standard ports, ready when it says so.
enum class Search { silent, answered };

std::unique_ptr<ChildProcess> startPlayer(std::vector<std::string> flags = {},
                                          Search search = Search::silent) {
  if (search == Search::silent) flags.insert(flags.begin(), "--no-ssdp");
  flags.insert(flags.begin(), {"--address", "127.0.0.2"});
  auto player = std::make_unique<ChildProcess>(ROKU_SIM_BIN, flags);
  for (;;) {
    auto line = player->readLine(10s);
    if (!line) {
      ADD_FAILURE() << "roku_sim did not start: " << player->errors();
      break;
    }
    if (line->rfind("roku_sim ready:", 0) == 0) break;
  }
  return player;
}

TEST_F(BrowserMode, InstallsALocalZipThroughThePage) {
  auto player = startPlayer({}, Search::answered);
  const std::string zip = dir_.write("channel.zip", testing_support::channelZip());
  auto installer = startInstaller({"--zip", zip, "--no-browser", "--no-launch"});
  readBanner(*installer);

  EXPECT_EQ(api("/api/scan").body,
            R"({"devices":[{"host":"127.0.0.2","label":"Living Room (Roku Ultra) 127.0.0.2"}]})");
  const Reply check = api("/api/check", R"({"host":"127.0.0.2"})");
  // The check names the system and compares the file with what the player
  // holds (nothing yet).
  EXPECT_EQ(check.body,
            R"({"host":"127.0.0.2","label":"Living Room (Roku Ultra) 127.0.0.2, Roku OS 12.5",)"
            R"("reachable":true,"installerUp":true,"installed":null,"package":{"version":"1.0.1"},)"
            R"("versions":"VelvetCast is not on this Roku yet. Installing 1.0.1.",)"
            R"("button":"Install","confirm":false})");
  EXPECT_EQ(api("/api/install", R"({"host":"127.0.0.2","password":"1234"})").body,
            R"({"started":true})");
  const auto done = finalStatus();
  EXPECT_EQ(done.at("state"), "done");
  EXPECT_EQ(done.at("message"), "VelvetCast is on your Roku.");
  const auto& steps = done.at("steps").as_array();
  ASSERT_EQ(steps.size(), 2u);  // --no-launch
  EXPECT_EQ(steps[0].at("note"), "channel.zip (your file)");

  // The player holds it now: without "again" nothing is sent.
  EXPECT_EQ(api("/api/install", R"({"host":"127.0.0.2","password":"1234"})").body,
            R"({"started":true})");
  const auto declined = finalStatus();
  EXPECT_EQ(declined.at("state"), "done");
  EXPECT_EQ(declined.at("declined"), true);
  EXPECT_EQ(declined.at("versions"), "This Roku already has VelvetCast 1.0.1, the newest.");

  // A failed install later does not change the exit status.
  EXPECT_EQ(api("/api/install", R"({"host":"127.0.0.2","password":"wrong","again":true})").body,
            R"({"started":true})");
  const auto failed = finalStatus();
  EXPECT_EQ(failed.at("state"), "failed");
  EXPECT_EQ(failed.at("passwordRefused"), true);
  EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
  EXPECT_EQ(installer->wait(10s), 0);
}

// Whether the readable memory of process `pid` holds `needle` anywhere; none
// when that memory cannot be read (no right to trace the process).
std::optional<bool> memoryHolds(pid_t pid, std::string_view needle) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) return std::nullopt;
  bool found = false;
  std::string line;
  std::string window;
  while (!found && std::getline(maps, line)) {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char perms[5] = {};
    // A mapping of a gigabyte or more is a reservation (a sanitizer's shadow
    // memory), not anything this program's heap or stacks come near.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &begin, &end, perms) != 3 ||
        perms[0] != 'r' || end - begin >= (std::uintptr_t{1} << 30)) {
      continue;
    }
    // Read piece by piece, each piece keeping the end of the one before, so
    // that a needle across two pieces is found too.
    window.clear();
    for (std::uintptr_t at = begin; at < end && !found;) {
      const std::size_t size = std::min<std::uintptr_t>(end - at, 1 << 20);
      std::string piece(size, '\0');
      const ssize_t got = ::pread(mem, piece.data(), size, static_cast<off_t>(at));
      if (got <= 0) break;
      piece.resize(static_cast<std::size_t>(got));
      window = window.substr(window.size() < needle.size() ? 0 : window.size() - needle.size()) +
               piece;
      found = window.find(needle) != std::string::npos;
      at += static_cast<std::uintptr_t>(got);
    }
  }
  ::close(mem);
  return found;
}

// After an install from the page the program goes on running; nothing in its
// memory must still hold the password: not the request's bytes, the parsed
// request, the job's copy nor the Digest computation. Without its first
// character, so that a short password's bytes left in a moved-from string's
// inline buffer count too.
TEST_F(BrowserMode, NoCopyOfThePasswordOutlivesTheInstall) {
  if (std::getenv("ROKU_INSTALLER_UNDER_TEST") != nullptr) {
    GTEST_SKIP() << "reads the memory of the Linux build";
  }
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the program's memory is laid out its own
  // way (its shadow, its allocator's regions); what this test reads is the
  // plain build's.
  GTEST_SKIP() << "reads the memory of a build without the address sanitizer";
#endif
  const struct {
    const char* name;
    std::string password;
  } cases[] = {
      {"short", "k7Qz%vT2"},
      {"long", "velvet-k7Qz%vT2-a-long-password-0193"},
  };
  const std::string zip = dir_.write("channel.zip", testing_support::channelZip());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = startPlayer({"--password", c.password});
    auto installer = startInstaller({"--zip", zip, "--no-browser", "--no-launch"});
    readBanner(*installer);
    ASSERT_EQ(api("/api/install", R"({"host":"127.0.0.2","password":")" + c.password + R"("})")
                  .body,
              R"({"started":true})");
    const auto done = finalStatus();
    ASSERT_EQ(done.at("state"), "done") << boost::json::serialize(done);

    // The reading itself works: the program's own sentence is found.
    const auto control = memoryHolds(installer->pid(), "VelvetCast is on your Roku.");
    if (!control) GTEST_SKIP() << "no right to read the program's memory";
    EXPECT_TRUE(*control);
    EXPECT_EQ(memoryHolds(installer->pid(), c.password.substr(1)), false);

    EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
    EXPECT_EQ(installer->wait(10s), 0);
  }
}

// What the player says reaches the page as the failure of "Send it to the
// Roku": a due update check (its page in every format, or 577) and a package
// it cannot unpack; no console lines, nothing launched.
TEST_F(BrowserMode, PlayerRefusalsReachThePage) {
  auto player = startPlayer({"--control-port", "9000"});
  const std::string good = testing_support::channelZip();
  const std::string damaged = testing_support::faultyPackages().damaged;
  const std::string updateCheck =
      "The Roku must check for a software update before it takes a channel. On the Roku open "
      "Settings > System > System update and choose Check now (nothing has to be installed), then "
      "try again.";
  struct Case {
    std::string name;
    std::string config;  // the player's settings for this install
    std::string message;
  };
  const std::vector<std::pair<std::string, std::vector<Case>>> runs = {
      {good,
       {{"update page, current", R"({"updateCheck":"page","pageFormat":"current"})", updateCheck},
        {"update page, earlier", R"({"updateCheck":"page","pageFormat":"earlier"})", updateCheck},
        {"update page, oldest", R"({"updateCheck":"page","pageFormat":"oldest"})", updateCheck},
        {"577", R"({"updateCheck":"577","pageFormat":"current"})", updateCheck}}},
      {damaged,
       {{"damaged", R"({"updateCheck":"done"})",
         "The Roku could not unpack the channel file. It is damaged or not a complete zip file."}}},
  };
  for (const auto& [bytes, cases] : runs) {
    const std::string zip = dir_.write("channel.zip", bytes);
    auto installer = startInstaller({"--zip", zip, "--no-browser"});
    readBanner(*installer);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Reply set = platform::run(
          callAsync("POST", "http://127.0.0.2:9000/config", "", c.config));
      ASSERT_EQ(set.status, 200) << set.body;
      EXPECT_EQ(api("/api/install", R"({"host":"127.0.0.2","password":"1234"})").body,
                R"({"started":true})");
      const auto final = finalStatus();
      EXPECT_EQ(final.at("state"), "failed");
      EXPECT_EQ(final.at("message").as_string(), c.message);
      EXPECT_EQ(final.at("details"), "");
      const auto& steps = final.at("steps").as_array();
      ASSERT_EQ(steps.size(), 3u);
      EXPECT_EQ(steps[1].at("state"), "fail");
      EXPECT_EQ(steps[1].at("note").as_string(), c.message);
      EXPECT_EQ(steps[2].at("state"), "wait");
    }
    EXPECT_EQ(api("/api/quit").body, R"({"ok":true})");
    EXPECT_EQ(installer->wait(10s), 0);
  }
  const auto state = boost::json::parse(
      platform::run(callAsync("GET", "http://127.0.0.2:9000/state", "", std::nullopt)).body);
  EXPECT_EQ(state.at("launches"), 0);
  EXPECT_EQ(state.at("installedPackageMd5"), nullptr);
}

}  // namespace
