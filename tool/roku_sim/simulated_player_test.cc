// The simulated player in-process, over real loopback sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include <boost/json.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "platform/utf8.h"
#include "roku_sim/simulated_player.h"
#include "roku_sim/test_client.h"
#include "support/zip_files.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using platform::run;
using testing::fetch;
using testing::Fetched;
using testing::runUntil;
using testing::Way;

// A console client (or a raw HTTP one) on a plain blocking socket; the loop
// does the server side.
class ConsoleReader {
 public:
  // The connect finishes even while the loop is not running, because the kernel completes a
  // loopback handshake for a listening socket before the server accepts. So connected() is settled
  // as soon as the constructor returns, but it does not say that the player has taken the client
  // yet; tests that depend on that wait for consoleClients().
  explicit ConsoleReader(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~ConsoleReader() { ::close(fd_); }

  bool connected() const { return connected_; }

  // A blocking send whose result is dropped; it carries one short request.
  void write(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), 0); }

  // Everything that arrived so far.
  const std::string& text() {
    // MSG_DONTWAIT makes this one call non-blocking on an otherwise blocking socket. The loop that
    // serves the other end is driven by the same test, so a blocking read here would wait for
    // bytes the player never gets a turn to send.
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      // Zero is an orderly close by the player. A negative result covers both "nothing waiting"
      // and a real error, and ends the read without marking the peer as closed.
      if (n == 0) peerClosed_ = true;
      if (n <= 0) break;
      // The text is kept for the whole life of the connection. A needle that arrives split over
      // two reads is still found, and offsets such as 0 mean the first byte the player ever sent
      // here.
      text_.append(buf, static_cast<std::size_t>(n));
    }
    return text_;
  }

  // Whether the other side has closed, as far as text() has seen.
  bool peerClosed() const { return peerClosed_; }

  // Each check reads the socket again between turns of the loop. Text that arrived before the call
  // counts too, so a needle must be one that earlier steps cannot have printed already.
  bool waitFor(const std::string& needle) {
    return runUntil([&] { return text().find(needle) != std::string::npos; });
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool peerClosed_ = false;
  std::string text_;
};

// Packages that any player unpacks and compiles; the second differs from the
// first.
const std::string kChannel = testing_support::channelZip();
// The extra 700-byte entry changes the archive's bytes, and with them its MD5, while the manifest
// and scripts stay those of kChannel.
std::string anotherChannel() {
  auto entries = testing_support::channelEntries();
  entries.push_back({"images/splash.png", std::string(700, 'S')});
  return testing_support::zipArchive(entries);
}

// The visible text of a page: scripts, styles and tags dropped.
std::string visibleText(const std::string& html) {
  // The back-reference makes a script end only at a closing script tag and a style only at a
  // closing style tag. The lazy match stops at the first of them, so text between two script
  // blocks survives. [\s\S] is used because a dot does not match line ends.
  static const std::regex scripts(R"(<(script|style)\b[^>]*>[\s\S]*?</\1\s*>)",
                                  std::regex::icase);
  static const std::regex tags("<[^>]*>");
  // Scripts and styles have to go first, together with their content. If the plain tags were
  // dropped first, the code between them would be left over as visible text. The space put in for
  // each match keeps the words on either side apart.
  return std::regex_replace(std::regex_replace(html, scripts, " "), tags, " ");
}

// A single-quoted JavaScript string literal's value.
std::string jsUnescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is copied as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Each test gets its own player, started with the default options and developer mode on. run()
// drives the loop until the client's task is done, and the player answers on that same loop, so no
// threads are involved and a test can look at the player's records right after a request.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { player.start(); }

  Fetched ecp(const std::string& method, const std::string& path) {
    return run(fetch(http, method, player.ecpUrl() + path));
  }
  Fetched installer(const std::string& method, const std::string& path,
                    testing::Headers headers = {}) {
    return run(fetch(http, method, player.installerUrl() + path, {}, std::move(headers)));
  }
  // One upload is two requests: a GET probe that fetches the challenge, then the POST that answers
  // it. The result holds both replies, and afterwards last() is the POST with the probe just
  // before it.
  testing::Upload upload(const std::string& file, const std::string& password = "1234",
                         Way way = {}) {
    return run(testing::upload(http, player.installerUrl(), file, password, way));
  }
  // There must be at least one record, as back() on an empty container is undefined. "Last" moves
  // on with each request, so compare a record before sending the next one.
  const Record& last() const { return player.records().back(); }

  SimulatedPlayer player;
  platform::HttpClient http;
};

TEST_F(PlayerTest, DeviceInfoNamesThePlayerAndIsRecorded) {
  // The two readings bracket the request, so the recorded time must lie between them. The
  // comparisons include equality because both ends can fall in the same microsecond.
  const auto before = platform::wallClockMicros();
  const auto got = ecp("GET", "/query/device-info");
  const auto after = platform::wallClockMicros();
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("content-type"), "text/xml; charset=\"utf-8\"");
  for (const char* tag :
       {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<device-info>",
        "<user-device-name>Living Room</user-device-name>",
        "<friendly-device-name>Living Room</friendly-device-name>",
        "<model-name>Roku Ultra</model-name>", "<serial-number>X00400VELVET</serial-number>",
        "<developer-enabled>true</developer-enabled>",
        "<ecp-setting-mode>enabled</ecp-setting-mode>", "</device-info>\n"}) {
    EXPECT_NE(got.body.find(tag), std::string::npos) << tag;
  }
  // This has to be an ASSERT: with no record, the calls to last() below would read from an empty
  // container.
  ASSERT_EQ(player.records().size(), 1u);
  EXPECT_EQ(last().service, "ecp");
  EXPECT_EQ(last().method, "GET");
  EXPECT_EQ(last().path, "/query/device-info");
  EXPECT_EQ(last().status, 200);
  EXPECT_GE(last().timeMicros, before);
  EXPECT_LE(last().timeMicros, after);
}

// The dev entry of /query/apps comes from the manifest of the package
// installed last: none before, the package's after, none after a reset; a
// refused or failed install changes nothing.
TEST_F(PlayerTest, QueryAppsListsTheChannelItTook) {
  // The prefix stops before the version, so it finds a dev entry of any version and its absence
  // means that there is none at all.
  const std::string dev = R"(<app id="dev" type="appl")";
  // Each call sends a new request, so every check sees the list as it is at that moment.
  auto apps = [&] { return ecp("GET", "/query/apps"); };
  EXPECT_EQ(apps().status, 200);
  EXPECT_NE(apps().body.find("<apps>"), std::string::npos);
  EXPECT_EQ(apps().body.find(dev), std::string::npos);

  upload(kChannel, "4321");  // a wrong password installs nothing
  EXPECT_EQ(apps().body.find(dev), std::string::npos);

  auto entries = testing_support::channelEntries();
  // This relies on the manifest being the first entry. It gives only a major and a minor version;
  // the missing third part is filled in as 0, so 2 and 10 become 2.10.0. The title carries
  // characters that XML must escape.
  entries.front().content =
      "title=Velvet & <Cast>\r\nmajor_version=2\r\nminor_version=10\r\n";
  upload(testing_support::zipArchive(entries));
  EXPECT_NE(apps().body.find(
                R"(<app id="dev" type="appl" version="2.10.0">Velvet &amp; &lt;Cast&gt;</app>)"),
            std::string::npos)
      << apps().body;
  ASSERT_TRUE(player.installedApp());
  // The player keeps the title as the manifest has it; the escaping belongs to the XML reply
  // alone.
  EXPECT_EQ(*player.installedApp(), (InstalledApp{"Velvet & <Cast>", "2.10.0"}));

  // The package is a good one, so only the configured outcome refuses it, and the earlier version
  // must stay listed.
  player.config().outcome = Outcome::refused;
  upload(kChannel);
  EXPECT_EQ(player.installedApp()->version, "2.10.0");

  player.reset();
  EXPECT_EQ(apps().body.find(dev), std::string::npos);

  // A status fault replaces the status of the reply, but the request is still handled and recorded
  // as usual.
  player.config().faults[Route::apps] = {.status = 403};
  EXPECT_EQ(apps().status, 403);
  EXPECT_EQ(last().path, "/query/apps");
}

TEST_F(PlayerTest, DeviceInfoFollowsTheConfig) {
  player.config().userDeviceName = "Den & <Bar>";
  player.config().modelName = "Roku Express";
  auto got = ecp("GET", "/query/device-info");
  EXPECT_NE(got.body.find("<user-device-name>Den &amp; &lt;Bar&gt;</user-device-name>"),
            std::string::npos);
  EXPECT_NE(got.body.find("<model-name>Roku Express</model-name>"), std::string::npos);

  // An unset name drops the whole element rather than leaving it empty. The friendly name is a
  // setting of its own and stays.
  player.config().userDeviceName.reset();
  player.config().modelName.reset();
  got = ecp("GET", "/query/device-info");
  EXPECT_EQ(got.body.find("<user-device-name>"), std::string::npos);
  EXPECT_EQ(got.body.find("<model-name>"), std::string::npos);
  EXPECT_NE(got.body.find("<friendly-device-name>Living Room</friendly-device-name>"),
            std::string::npos);

  // A document set here is sent byte for byte in place of the generated one, which lets a test
  // serve odd spellings such as this tag's capitals.
  player.config().deviceInfoDocument = "<device-info><Model-Name>x</Model-Name></device-info>";
  EXPECT_EQ(ecp("GET", "/query/device-info").body, *player.config().deviceInfoDocument);
  // An unknown path gives 404, while a known path with the wrong method gives 405.
  EXPECT_EQ(ecp("GET", "/query/nothing").status, 404);
  EXPECT_EQ(ecp("POST", "/query/device-info").status, 405);
}

TEST_F(PlayerTest, KeysAreRecordedAndTheDeveloperSettingsSequenceIsSeen) {
  // The mode has to be off at the start, or the checks inside the loop could not tell when the
  // sequence switches it on.
  player.setDeveloperMode(false);
  player.config().enableDeveloperModeOnSequence = true;
  const std::vector<std::string> keys = {"Home", "Home", "Home", "Up",   "Up",
                                         "Right", "Left", "Right", "Left", "Right"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Checked before each press, so the mode may not change after nine keys or fewer; only the
    // tenth completes the sequence.
    EXPECT_FALSE(player.developerMode()) << "before key " << i;
    EXPECT_EQ(ecp("POST", "/keypress/" + keys[i]).status, 200);
  }
  EXPECT_EQ(player.keys(), keys);
  EXPECT_EQ(player.developerSettingsOpened(), 1);
  EXPECT_TRUE(player.developerMode());
  // The status does not matter as much as getting one: a 401 means that the installer port is
  // listening again, where a closed port would throw a SocketError.
  EXPECT_EQ(installer("GET", "/").status, 401);

  EXPECT_EQ(ecp("POST", "/keypress/Lit_%20").status, 200);
  // The key is recorded after percent-decoding, so %20 has become a space.
  EXPECT_EQ(last().key, "Lit_ ");
  EXPECT_EQ(ecp("GET", "/keypress/Home").status, 405);
}

TEST_F(PlayerTest, LimitedModeRefusesKeysButTakesTheLaunch) {
  player.config().limitedMode = true;
  for (const char* path : {"/keypress/Home", "/keydown/Up", "/keyup/Up"}) {
    const auto got = ecp("POST", path);
    EXPECT_EQ(got.status, 403) << path;
    EXPECT_EQ(got.body, "ECP command not allowed in Limited mode.") << path;
  }
  // A key refused with 403 must not appear among the pressed keys, or a test could take a refused
  // press for one that worked.
  EXPECT_TRUE(player.keys().empty());
  EXPECT_EQ(ecp("POST", "/launch/dev").status, 200);
  // The launch was accepted and counted even though limited mode was on.
  EXPECT_EQ(player.stateJson().at("launches").as_int64(), 1);
  const auto info = ecp("GET", "/query/device-info");
  EXPECT_EQ(info.status, 200);
  EXPECT_NE(info.body.find("<ecp-setting-mode>limited</ecp-setting-mode>"), std::string::npos);

  player.config().limitedMode = false;
  EXPECT_EQ(ecp("POST", "/launch/dev").status, 200);
}

TEST_F(PlayerTest, InstallerAndConsolePortsFollowDeveloperMode) {
  // The ports are noted while they are open, to show further down that switching the mode off and
  // on brings back the same ones. A client that remembered the address can go on using it.
  const auto installerPort = player.installerPort();
  const auto consolePort = player.consolePort();
  EXPECT_EQ(installer("GET", "/").status, 401);

  player.setDeveloperMode(false);
  // With the mode off nothing listens, so the client fails to connect instead of getting an HTTP
  // status. The ECP port stays open, which is why device-info can still report the mode.
  EXPECT_THROW(installer("GET", "/"), platform::SocketError);
  EXPECT_FALSE(ConsoleReader(consolePort).connected());
  EXPECT_NE(ecp("GET", "/query/device-info").body.find("<developer-enabled>false</developer-enabled>"),
            std::string::npos);

  player.setDeveloperMode(true);
  EXPECT_EQ(player.installerPort(), installerPort);
  EXPECT_EQ(installer("GET", "/").status, 401);
  EXPECT_TRUE(ConsoleReader(consolePort).connected());
}

// This test builds its own player, since the fixture has already started one with developer mode
// on before a test body runs.
TEST(PlayerStart, WithDeveloperModeOffTheInstallerPortIsKnownButClosed) {
  auto options = SimulatedPlayer::Options::forTests();
  options.developerMode = false;
  SimulatedPlayer player(options);
  player.start();
  // The ports must be known before they open, because the later switch has to open them under the
  // same address. Port 0 would make the request below fail for the wrong reason.
  ASSERT_NE(player.installerPort(), 0);
  ASSERT_NE(player.consolePort(), 0);
  platform::HttpClient http;
  EXPECT_THROW(run(fetch(http, "GET", player.installerUrl() + "/")), platform::SocketError);
  player.setDeveloperMode(true);
  EXPECT_EQ(run(fetch(http, "GET", player.installerUrl() + "/")).status, 401);
}

TEST_F(PlayerTest, InstallerRootAsksForDigestOrShowsThePage) {
  auto got = installer("GET", "/");
  EXPECT_EQ(got.status, 401);
  // rfind with position 0 can only match at the start, so this is a "begins with" test. The empty
  // fallback turns a missing header into a failed check instead of a read from an empty optional.
  EXPECT_EQ(got.header("www-authenticate").value_or("").rfind("Digest realm=\"rokudev\"", 0), 0u);
  // The root reply changes only what / answers; an unknown path below it is still 404.
  player.config().rootReply = RootReply::page;
  got = installer("GET", "/");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("Development Application Installer"), std::string::npos);
  EXPECT_EQ(installer("GET", "/nothing").status, 404);
}

TEST_F(PlayerTest, ProbeRepliesAsConfigured) {
  const std::regex digest(
      R"re(^Digest realm="rokudev", nonce="[0-9a-f]{32}", qop="auth"$)re");
  const auto a = installer("GET", "/plugin_install");
  const auto b = installer("GET", "/plugin_install");
  EXPECT_EQ(a.status, 401);
  ASSERT_TRUE(a.header("www-authenticate"));
  EXPECT_TRUE(std::regex_match(*a.header("www-authenticate"), digest)) << *a.header("www-authenticate");
  // Two probes must never share a nonce, since each nonce is good for one upload only.
  EXPECT_NE(testing::challengeParam(*a.header("www-authenticate"), "nonce"),
            testing::challengeParam(*b.header("www-authenticate"), "nonce"));

  // A case without a challenge pattern demands that the header is absent, not merely that it looks
  // different.
  struct Case {
    const char* name;
    std::function<void(PlayerConfig&)> set;
    int status;
    std::optional<std::string> challengePattern;
  };
  const std::vector<Case> cases = {
      {"rfc 2069", [](PlayerConfig& c) { c.qop = false; }, 401,
       R"re(^Digest realm="rokudev", nonce="[0-9a-f]{32}"$)re"},
      {"opaque", [](PlayerConfig& c) { c.opaque = "5ccc069c403ebaf9f0171e9517f40e41"; }, 401,
       R"re(^Digest realm="rokudev", nonce="[0-9a-f]{32}", qop="auth", opaque="5ccc069c403ebaf9f0171e9517f40e41"$)re"},
      {"no challenge", [](PlayerConfig& c) { c.probeReply = ProbeReply::noChallenge; }, 401,
       std::nullopt},
      {"open installer", [](PlayerConfig& c) { c.probeReply = ProbeReply::ok; }, 200,
       std::nullopt},
      {"not found", [](PlayerConfig& c) { c.probeReply = ProbeReply::notFound; }, 404,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Starting from a fresh config keeps one case from leaking into the next. Otherwise qop=false
    // from the first case would still hold in the second, and its pattern, which expects
    // qop="auth", would not match.
    player.config() = PlayerConfig{};
    c.set(player.config());
    const auto got = installer("GET", "/plugin_install");
    EXPECT_EQ(got.status, c.status) << c.name;
    const auto header = got.header("www-authenticate");
    EXPECT_EQ(header.has_value(), c.challengePattern.has_value()) << c.name;
    if (header && c.challengePattern) {
      EXPECT_TRUE(std::regex_match(*header, std::regex(*c.challengePattern))) << *header;
    }
  }
}

TEST_F(PlayerTest, ARepeatedChallengeHeaderIsAProtocolFailureForTheClient) {
  // Each string in the list is sent as a header line of its own, so two entries give the same
  // header twice.
  player.config().challengeOverride = {"Digest realm=\"rokudev\", nonce=\"n1\", qop=\"auth\"",
                                       "Digest realm=\"rokudev\", nonce=\"n2\", qop=\"auth\""};
  const auto got = installer("GET", "/plugin_install");
  EXPECT_EQ(got.headerCount("www-authenticate"), 2u);
  // The platform client is used directly here because the failure appears when the header is read,
  // not when the reply arrives. The coroutine takes what it needs as parameters, which are kept in
  // its frame; captures would live in the lambda object instead.
  run([](platform::HttpClient& http, std::string url) -> platform::Task<void> {
    auto request = co_await http.open("GET", url, 5s);
    auto response = co_await request.send({}, 5s);
    EXPECT_THROW(response.header("www-authenticate"), platform::HttpProtocolError);
    co_await response.discard();
  }(http, player.installerUrl() + "/plugin_install"));
}

TEST_F(PlayerTest, AcceptedUploadIsRecordedWithItsForm) {
  std::string noise;
  // The values run 7, 38, 69 and so on, wrapping after 255 to 30. As 31 is odd, all 256 byte
  // values occur, zero and line ends among them, so the entry is thoroughly binary.
  for (int i = 0; i < 200000; ++i) noise += static_cast<char>(i * 31 + 7);
  auto entries = testing_support::channelEntries();
  entries.push_back({"images/noise.bin", noise});
  const std::string file = testing_support::zipArchive(entries);
  const auto got = upload(file);
  EXPECT_EQ(got.reply.status, 200);
  // These references point into the player's records, so all checks through them come before the
  // next upload adds more.
  const Record& r = last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/plugin_install");
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.upload);
  const UploadRecord& u = *r.upload;
  EXPECT_TRUE(u.digestVerified) << u.digestProblem;
  EXPECT_TRUE(u.formParsed) << u.formProblem;
  // The count guards the indexing below. The file is not among these fields but has members of its
  // own, and the fields keep the order in which they were sent.
  ASSERT_EQ(u.fields.size(), 2u);
  EXPECT_EQ(u.fields[0].name, "mysubmit");
  EXPECT_EQ(u.fields[0].value, "Replace");
  EXPECT_EQ(u.fields[1].name, "passwd");
  // The password field is present but empty. That differs from a form without the field, which the
  // upload's way can also ask for.
  EXPECT_EQ(u.fields[1].value, "");
  EXPECT_EQ(u.fileField, "archive");
  EXPECT_EQ(u.fileName, "velvetcast.zip");
  EXPECT_EQ(u.fileContentType, "application/octet-stream");
  EXPECT_EQ(u.fileSize, file.size());
  EXPECT_EQ(u.fileBytes, file);
  EXPECT_EQ(u.fileMd5, md5Hex(file));
  EXPECT_EQ(player.installedPackageMd5(), md5Hex(file));
  EXPECT_EQ(player.installedPackage(), file);
  // The probe before it is recorded too, without an upload.
  const Record& probe = player.records()[player.records().size() - 2];
  EXPECT_EQ(probe.method, "GET");
  EXPECT_EQ(probe.status, 401);
  EXPECT_FALSE(probe.upload);

  // Without the bytes, the size and the MD5 are still recorded. installedPackage() then has
  // nothing to return, though the MD5 still tells which package is installed.
  player.config().recordFileBytes = false;
  upload(file);
  EXPECT_TRUE(last().upload->fileBytes.empty());
  EXPECT_EQ(last().upload->fileSize, file.size());
  EXPECT_FALSE(player.installedPackage());
  EXPECT_EQ(player.installedPackageMd5(), md5Hex(file));
}

TEST_F(PlayerTest, WrongPasswordAndReusedNonceAreRefusedWithAFreshChallenge) {
  // Four bytes are enough, as a wrong password is refused before the package is judged.
  const auto wrong = upload("PK\x03\x04", "4321");
  EXPECT_EQ(wrong.reply.status, 401);
  ASSERT_TRUE(wrong.reply.header("www-authenticate"));
  EXPECT_NE(testing::challengeParam(*wrong.reply.header("www-authenticate"), "nonce"),
            testing::challengeParam(*wrong.probe.header("www-authenticate"), "nonce"));
  EXPECT_FALSE(last().upload->digestVerified);
  EXPECT_EQ(last().upload->digestProblem, "wrong response");
  // The form is read and recorded even when the credentials fail, so a test can inspect what a
  // client sent with a wrong password.
  EXPECT_TRUE(last().upload->formParsed);

  // The same authorization twice: the second names a used nonce.
  const auto probe = installer("GET", "/plugin_install");
  // The answer is computed once and sent twice, so the second request is correct in everything but
  // its used nonce.
  const std::string auth = testing::answer(*probe.header("www-authenticate"), "1234");
  const std::string body = testing::formBody("b0undary", Way{}, "PK");
  const testing::Headers headers = {{"authorization", auth},
                                    {"content-type", "multipart/form-data; boundary=b0undary"}};
  const auto first = run(fetch(http, "POST", player.installerUrl() + "/plugin_install", body, headers));
  const auto second = run(fetch(http, "POST", player.installerUrl() + "/plugin_install", body, headers));
  // A 200 means here that the credentials and the form were taken. It does not mean that "PK" was
  // installed: the verdict on a package is given on the page, not by the status.
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 401);
  // In Digest authentication stale=true tells the client that only the nonce is out of date, so it
  // can retry with the new one without asking for the password again.
  EXPECT_NE(second.header("www-authenticate").value_or("").find("stale=true"), std::string::npos);
  EXPECT_EQ(last().upload->digestProblem, "nonce already used");

  // No credentials at all.
  const auto bare = run(fetch(http, "POST", player.installerUrl() + "/plugin_install", body,
                              {{"content-type", "multipart/form-data; boundary=b0undary"}}));
  EXPECT_EQ(bare.status, 401);
  EXPECT_EQ(last().upload->digestProblem, "no credentials");
}

TEST_F(PlayerTest, FormsThatCannotBeTakenGet400) {
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::string problem;
  };
  // The cases get further into the form one by one: a wrong content type, a part that never ends
  // its headers, a complete form without a file, and a well-formed one whose submit value is not
  // accepted.
  const std::vector<Case> cases = {
      {"not multipart", "application/zip", "PK", "content type is not multipart/form-data"},
      {"broken body", "multipart/form-data; boundary=xyz", "--xyz\r\nno headers", "unterminated part headers"},
      {"no file", "multipart/form-data; boundary=xyz",
       "--xyz\r\nContent-Disposition: form-data; name=\"mysubmit\"\r\n\r\nReplace\r\n--xyz--\r\n",
       "no file part"},
      {"unknown submit", "multipart/form-data; boundary=b0undary",
       testing::formBody("b0undary", Way{"Delete", true, "application/zip"}, "PK"), ""},
  };
  for (const auto& c : cases) {
    // Each case needs a probe of its own, since a nonce can be used once. With a shared one, the
    // second case would get 401 and never reach the form check.
    const auto probe = installer("GET", "/plugin_install");
    const testing::Headers headers = {
        {"authorization", testing::answer(*probe.header("www-authenticate"), "1234")},
        {"content-type", c.contentType}};
    const auto got =
        run(fetch(http, "POST", player.installerUrl() + "/plugin_install", c.body, headers));
    EXPECT_EQ(got.status, 400) << c.name;
    EXPECT_EQ(got.body, badRequestPage()) << c.name;
    // The verified digest shows that the 400 comes from the form and not from the credentials.
    EXPECT_TRUE(last().upload->digestVerified) << c.name;
    EXPECT_EQ(last().upload->formProblem, c.problem) << c.name;
  }
}

TEST_F(PlayerTest, OutcomePagesInEveryFormat) {
  struct Expect {
    Outcome outcome;
    std::string text;
    std::string type;
  };
  const std::vector<Expect> outcomes = {
      {Outcome::installed, "Install Success.", "success"},
      {Outcome::identical, "Identical to previous version -- not replacing.", "error"},
      {Outcome::refused, "Install Failure: Compilation Failed.", "error"},
  };
  const std::string& file = kChannel;
  // The first message on the page reports how many bytes were received, and the outcome follows as
  // the second.
  const std::string received = receivedMessage(kChannel.size());
  for (const auto& o : outcomes) {
    for (const auto format : {PageFormat::current, PageFormat::earlier, PageFormat::oldest}) {
      player.config().outcome = o.outcome;
      player.config().pageFormat = format;
      // The same package goes up nine times. The outcome is fixed by the config, so the repeats
      // are not reported as identical unless the case asks for it.
      const auto got = upload(file);
      const std::string where = std::string(toString(o.outcome)) + "/" + toString(format);
      EXPECT_EQ(got.reply.status, 200) << where;
      const std::string& page = got.reply.body;
      const std::string visible = visibleText(page);
      // In the two script formats the sentence exists only inside JavaScript, so it must be
      // missing from the visible text. The oldest format writes it into the HTML itself, so there
      // it must be visible.
      switch (format) {
        case PageFormat::current:
          // The whole literal is compared, so the order of the keys counts as well. The "received"
          // message has the type success even when the outcome after it is an error.
          EXPECT_NE(page.find("var params = JSON.parse('{\"messages\":[{\"text\":\"" + received +
                              "\",\"text_type\":\"text\",\"type\":\"success\"},{\"text\":\"" +
                              o.text + "\",\"text_type\":\"text\",\"type\":\"" + o.type +
                              "\"}],\"metadata\":{"),
                    std::string::npos)
              << where << "\n" << page;
          EXPECT_NE(page.find(",\"packages\":[]}');"), std::string::npos) << where;
          EXPECT_EQ(visible.find(o.text), std::string::npos) << where;
          break;
        case PageFormat::earlier:
          EXPECT_NE(page.find("Shell.create('Roku.Message').trigger('Set message type', '" +
                              o.type + "').trigger('Set message content', '" + o.text +
                              "').trigger('Render', node);"),
                    std::string::npos)
              << where << "\n" << page;
          EXPECT_EQ(visible.find(o.text), std::string::npos) << where;
          break;
        case PageFormat::oldest:
          EXPECT_NE(page.find("<font color=\"red\">" + o.text + "</font>"), std::string::npos)
              << where << "\n" << page;
          EXPECT_NE(visible.find(o.text), std::string::npos) << where;
          break;
      }
      // Nothing else on the page reads as an outcome.
      for (const char* word : {"install success", "identical to previous", "install failure",
                               "compilation failed", "failure"}) {
        std::string lower = visible;
        // The words in the list are in lower case, so the page text is lowered to find them in any
        // spelling.
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
        // The oldest format is left out because its visible text holds the outcome sentence
        // itself.
        if (format != PageFormat::oldest) {
          EXPECT_EQ(lower.find(word), std::string::npos) << where;
        }
      }
    }
  }
}

// The text a client reads on an installer page in any format: the visible
// text and the messages of the two script forms.
std::string pageMessages(const std::string& page) {
  std::string text = visibleText(page);
  // Inside the quotes the patterns accept either an ordinary character or a backslash with
  // whatever follows it. An escaped quote therefore does not end the match: 'Can\'t' is captured
  // whole.
  static const std::regex literals[] = {
      std::regex(R"(JSON\.parse\('((?:[^'\\]|\\.)*)'\))"),
      std::regex(R"('Set message content', '((?:[^'\\]|\\.)*)')")};
  for (const std::regex& literal : literals) {
    // A page can hold several messages, so every match is taken. Only the JavaScript layer is
    // undone; the JSON form keeps its own escapes, which does no harm as long as the sentence
    // looked for contains no quotes or backslashes.
    for (std::sregex_iterator it(page.begin(), page.end(), literal), end; it != end; ++it) {
      text += " " + jsUnescape((*it)[1].str());
    }
  }
  return text;
}

// Packages are judged as a player does, whatever the outcome is set to: the
// player's own sentence in each page format, nothing installed, nothing on
// the console.
TEST_F(PlayerTest, PackagesAPlayerWouldRefuseGetItsSentence) {
  struct Case {
    const char* name;
    std::string file;
    std::string sentence;
  };
  const auto faulty = testing_support::faultyPackages();
  const std::vector<Case> cases = {
      {.name = "folder inside", .file = faulty.inFolder,
       .sentence = "Install Failure: No manifest. Invalid package."},
      {.name = "no BrightScript", .file = faulty.noBrightScript,
       .sentence = "Install Failure: No *.brs script files found."},
      {.name = "damaged", .file = faulty.damaged,
       .sentence = "Unzip failed. Invalid or corrupt zip archive."},
      {.name = "under 512 bytes", .file = faulty.tiny,
       .sentence = "Unzip failed. Invalid or corrupt zip archive."},
  };
  ConsoleReader console(player.consolePort());
  // A successful connect only means that the kernel took the connection. Waiting until the player
  // counts the client ensures that anything printed from here on reaches this reader.
  ASSERT_TRUE(runUntil([&] { return player.consoleClients() == 1; }));
  player.config().outcome = Outcome::installed;
  for (const auto& c : cases) {
    for (const auto format : {PageFormat::current, PageFormat::earlier, PageFormat::oldest}) {
      const std::string where = std::string(c.name) + "/" + toString(format);
      player.config().pageFormat = format;
      const auto got = upload(c.file);
      EXPECT_EQ(got.reply.status, 200) << where;
      const std::string text = pageMessages(got.reply.body);
      EXPECT_NE(text.find(c.sentence), std::string::npos) << where << "\n" << text;
      EXPECT_EQ(text.find("Install Success"), std::string::npos) << where;
    }
  }
  // After twelve uploads, four packages in three formats each, no package may count as installed.
  EXPECT_FALSE(player.installedPackageMd5());
  // A good install serves as the end marker. Once its line has arrived, anything printed earlier
  // has arrived too, so the silence of the refusals can be shown without a fixed wait.
  upload(kChannel);
  EXPECT_TRUE(console.waitFor("Installed dev channel"));
  // The refusals printed nothing before the install's own lines.
  EXPECT_EQ(console.text().rfind("------ Compiling dev 'VelvetCast' ------\r\n", 0), 0u);
  EXPECT_EQ(player.installedPackageMd5(), md5Hex(kChannel));
}

// A due update check refuses every upload, a good package too, with the page
// that says so (200) or with 577; once checked, uploads are judged again.
TEST_F(PlayerTest, DueUpdateCheckRefusesEveryUpload) {
  for (const auto format : {PageFormat::current, PageFormat::earlier, PageFormat::oldest}) {
    player.config().pageFormat = format;
    player.config().updateCheck = UpdateCheck::duePage;
    auto got = upload(kChannel);
    EXPECT_EQ(got.reply.status, 200) << toString(format);
    EXPECT_NE(pageMessages(got.reply.body).find("Failed to check for software update."),
              std::string::npos)
        << toString(format) << "\n" << got.reply.body;

    player.config().updateCheck = UpdateCheck::dueStatus;
    got = upload(kChannel);
    EXPECT_EQ(got.reply.status, 577) << toString(format);
    // The 577 reply carries no sentence about the update, so a client has to recognise this case
    // by the status alone.
    EXPECT_EQ(pageMessages(got.reply.body).find("update"), std::string::npos) << toString(format);
  }
  // Six good packages were sent and none may have been installed.
  EXPECT_FALSE(player.installedPackageMd5());
  player.config().updateCheck = UpdateCheck::done;
  EXPECT_EQ(upload(kChannel).reply.status, 200);
  EXPECT_EQ(player.installedPackageMd5(), md5Hex(kChannel));
}

TEST_F(PlayerTest, MessagesSurviveTheEscapingOfEachPageFormat) {
  // The sentence gathers what the formats must escape: both kinds of quote, a backslash, a closing
  // script tag, and an é that takes two bytes in UTF-8.
  const std::string sentence = "Install Failure: Can't \"open\" C:\\dev </script> caf\xC3\xA9.";
  player.config().outcome = Outcome::refused;
  player.config().failureMessage = sentence;

  player.config().pageFormat = PageFormat::current;
  auto page = upload(kChannel).reply.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, std::regex(R"(JSON\.parse\('((?:[^'\\]|\\.)*)'\))")));
  // An HTML parser ends a script at the first closing tag, even within a string literal, so the
  // tag must not stand unescaped in the script.
  EXPECT_EQ(page.find("</script> caf"), std::string::npos);
  // There are two layers to undo, JavaScript first and then JSON. A quote in the sentence is \" in
  // JSON and \\" in the script; jsUnescape gives back \" and the JSON parser the plain quote.
  const auto params = boost::json::parse(jsUnescape(m[1].str()));
  EXPECT_EQ(params.at("messages").at(1).at("text").as_string(), sentence);
  EXPECT_EQ(params.at("messages").at(1).at("type").as_string(), "error");

  player.config().pageFormat = PageFormat::earlier;
  page = upload(kChannel).reply.body;
  // The Render call at the end ties each match to a complete message statement. The iterator then
  // yields the messages in page order, the received one before the outcome.
  const std::regex content(R"('Set message content', '((?:[^'\\]|\\.)*)'\)\.trigger\('Render')");
  std::vector<std::string> texts;
  for (std::sregex_iterator it(page.begin(), page.end(), content), end; it != end; ++it) {
    texts.push_back(jsUnescape((*it)[1].str()));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{receivedMessage(kChannel.size()), sentence}));

  player.config().pageFormat = PageFormat::oldest;
  page = upload(kChannel).reply.body;
  // In HTML text the double quotes and angle brackets become entities, while the apostrophe and
  // the backslash stay as they are.
  EXPECT_NE(page.find("<font color=\"red\">Install Failure: Can't &quot;open&quot; C:\\dev "
                      "&lt;/script&gt; caf\xC3\xA9.</font>"),
            std::string::npos);
}

TEST_F(PlayerTest, ChosenWaysGetAnUnrecognisedPage) {
  const std::vector<Way> ways = {{"Replace", true, "application/octet-stream"},
                                 {"Install", true, "application/octet-stream"},
                                 {"Install", false, "application/octet-stream"},
                                 {"Replace", false, "application/zip"}};
  // The first three ways are rejected by an exact match on all three parts, which leaves the
  // fourth as the only one that gets through.
  for (std::size_t i = 0; i < 3; ++i) {
    player.config().rejectedWays.push_back(
        WayMatch{ways[i].mysubmit, ways[i].passwd, ways[i].contentType});
  }
  std::vector<int> statuses;
  for (const auto& way : ways) {
    const auto got = upload("PK", "1234", way);
    statuses.push_back(got.reply.status);
    if (got.reply.status == 400) {
      EXPECT_EQ(got.reply.body, badRequestPage());
    }
    // Presence is compared rather than the value, because a password field that was sent is empty
    // anyway.
    EXPECT_EQ(last().upload->field("passwd").has_value(), way.passwd);
    EXPECT_EQ(last().upload->fileContentType, way.contentType);
  }
  EXPECT_EQ(statuses, (std::vector<int>{400, 400, 400, 200}));

  // A partial match: every way without passwd, with a page of its own.
  player.config().rejectedWays = {WayMatch{std::nullopt, false, std::nullopt}};
  player.config().rejectedWayPage = "<p>odd</p>";
  statuses.clear();
  for (const auto& way : ways) statuses.push_back(upload("PK", "1234", way).reply.status);
  // An empty part of a match accepts anything, so only the password field decides here: the first
  // two ways send it and pass, the last two leave it out and get 400.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 400, 400}));
  // The configured page replaces the body only; the status checked above is still 400.
  EXPECT_EQ(upload("PK", "1234", ways[3]).reply.body, "<p>odd</p>");
}

TEST_F(PlayerTest, CustomAndAutomaticOutcomes) {
  player.config().outcome = Outcome::custom;
  player.config().customStatus = 500;
  player.config().customBody = "<html>busy</html>";
  // The custom reply comes back even for two bytes that could never pass as a package.
  auto got = upload("PK");
  EXPECT_EQ(got.reply.status, 500);
  EXPECT_EQ(got.reply.body, "<html>busy</html>");

  // The automatic outcome compares an upload with the installed package, so the order matters: the
  // first upload installs, the same bytes again are identical, and different bytes install once
  // more.
  player.config().outcome = Outcome::automatic;
  player.config().pageFormat = PageFormat::oldest;
  EXPECT_NE(upload(kChannel).reply.body.find("Install Success."), std::string::npos);
  EXPECT_NE(upload(kChannel).reply.body.find("Identical to previous version -- not replacing."),
            std::string::npos);
  EXPECT_NE(upload(anotherChannel()).reply.body.find("Install Success."), std::string::npos);

  player.config().outcome = Outcome::refused;
  // This status goes out with the usual page, so the sentence is still there under a 400.
  player.config().outcomeStatus = 400;
  got = upload(kChannel);
  EXPECT_EQ(got.reply.status, 400);
  EXPECT_NE(got.reply.body.find("Install Failure: Compilation Failed."), std::string::npos);
}

TEST_F(PlayerTest, ConsolePrintsCompileErrorsForARefusedInstall) {
  ConsoleReader console(player.consolePort());
  ASSERT_TRUE(console.connected());
  ASSERT_TRUE(runUntil([&] { return player.consoleClients() == 1; }));

  player.config().outcome = Outcome::refused;
  upload(kChannel);
  // The lines checked below are printed before this one, so waiting for it is enough to have them
  // all.
  EXPECT_TRUE(console.waitFor("------ Compile failed -------\r\n")) << console.text();
  EXPECT_EQ(console.text().rfind("------ Compiling dev 'VelvetCast' ------\r\n", 0), 0u);
  EXPECT_NE(console.text().find("  Syntax Error. (compile error &h02) in "
                                "pkg:/source/main.brs(12)\r\n"),
            std::string::npos);

  player.config().outcome = Outcome::installed;
  // The configured lines are printed as they stand, each with a line end added. The "2 bytes" is
  // part of that text and has nothing to do with the size of the package.
  player.config().consoleSuccessLines = {"Installed dev channel 'VelvetCast' (2 bytes)"};
  upload(kChannel);
  EXPECT_TRUE(console.waitFor("Installed dev channel 'VelvetCast' (2 bytes)\r\n"));

  ecp("POST", "/launch/dev");
  EXPECT_TRUE(console.waitFor("------ Running dev 'VelvetCast' main ------\r\n"));

  // Raw bytes are sent without a line end. These two are the start of a three-byte UTF-8
  // character, so a client meets a character that is cut off in the middle.
  player.writeConsole("raw \xE2\x82");
  EXPECT_TRUE(console.waitFor("raw \xE2\x82"));
}

TEST_F(PlayerTest, ConsoleLinesCanComeAfterTheReply) {
  ConsoleReader console(player.consolePort());
  ASSERT_TRUE(runUntil([&] { return player.consoleClients() == 1; }));
  player.config().outcome = Outcome::refused;
  player.config().consoleFailureLines = {"*** ERROR late"};
  player.config().consoleDelay = 300ms;
  upload(kChannel);
  // upload() returns once the reply is in, well before the 300 ms are over, so the console must
  // still be silent. The line then follows on its own.
  EXPECT_EQ(console.text(), "");
  EXPECT_TRUE(console.waitFor("*** ERROR late\r\n"));
}

// What a client sees of each fault, on GET /query/device-info.
TEST_F(PlayerTest, FaultsBreakTheReplyAsAsked) {
  struct Case {
    const char* name;
    Fault fault;
    platform::Duration clientTimeout;
    std::string expect;  // "ok", "timeout", "protocol", "socket", "failure"
    std::function<void(const Fetched&)> check;
  };
  Fault status503;
  status503.status = 503;
  status503.body = "busy";
  Fault invalid;
  invalid.invalidUtf8 = true;
  Fault delay;
  delay.delay = 400ms;
  Fault stallHead;
  // Far longer than the 300 ms the client is given in this case. The plain delay of 400 ms above
  // runs against a timeout of 5 s instead, so there the reply still arrives.
  stallHead.delay = 10s;
  Fault stallBody;
  stallBody.stallMidBody = 10s;
  Fault closeBody;
  closeBody.closeMidBody = true;
  Fault reset;
  reset.reset = true;
  Fault huge;
  // 3 MiB of head is more than the client accepts, so it gives up with a protocol error instead of
  // reading on.
  huge.hugeHeadBytes = 3 * 1024 * 1024;
  const std::vector<Case> cases = {
      {"status", status503, 5s, "ok",
       [](const Fetched& f) {
         EXPECT_EQ(f.status, 503);
         EXPECT_EQ(f.body, "busy");
       }},
      {"invalid utf-8", invalid, 5s, "ok",
       [](const Fetched& f) {
         EXPECT_EQ(f.status, 200);
         EXPECT_FALSE(platform::utf8::isValid(f.body));
         EXPECT_NE(f.body.find("<device-info>"), std::string::npos);
       }},
      {"delay", delay, 5s, "ok", [](const Fetched& f) { EXPECT_EQ(f.status, 200); }},
      {"stalled head", stallHead, 300ms, "timeout", nullptr},
      {"stalled body", stallBody, 300ms, "timeout", nullptr},
      {"closed mid-body", closeBody, 5s, "failure", nullptr},
      {"reset", reset, 5s, "socket", nullptr},
      {"huge head", huge, 5s, "protocol", nullptr},
  };
  for (const auto& c : cases) {
    // Assigning the route's entry replaces the fault of the previous case completely.
    player.config().faults[Route::deviceInfo] = c.fault;
    std::string seen = "ok";
    Fetched got;
    const auto start = std::chrono::steady_clock::now();
    try {
      got = run(fetch(http, "GET", player.ecpUrl() + "/query/device-info", {}, {}, c.clientTimeout));
    } catch (const platform::TimeoutError&) {
      seen = "timeout";
    } catch (const platform::HttpProtocolError&) {
      seen = "protocol";
    } catch (const platform::SocketError&) {
      seen = "socket";
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.expect == "failure") {
      // A connection cut in the middle of a body can surface as a short body or as a socket error,
      // so either one is accepted.
      EXPECT_TRUE(seen == "protocol" || seen == "socket") << c.name << ": " << seen;
    } else {
      EXPECT_EQ(seen, c.expect) << c.name;
    }
    if (c.check && seen == "ok") c.check(got);
    // The stalled head has a long delay too but ends in a timeout, so only the plain delay is
    // measured. Accepting 350 ms for a delay of 400 ms leaves room for timers that are slightly
    // off.
    if (c.fault.delay >= 400ms && seen == "ok") {
      EXPECT_GE(took, 350ms) << c.name;
    }
    // The request is recorded together with its fault even when the client never saw a usable
    // reply.
    EXPECT_FALSE(last().fault.empty()) << c.name;
  }
  // Faults are per route: the others still answer.
  EXPECT_EQ(ecp("POST", "/keypress/Home").status, 200);
}

// The faults that replace how the body is sent, seen byte for byte: an
// announced length that the body never reaches (the connection stays open),
// a chunked body without end, the same dripped, and a redirection.
TEST_F(PlayerTest, BodyFaultsSendWhatTheySay) {
  // A raw socket is used because an HTTP client would hide the framing these checks are about. The
  // pointer lets a test drop the connection in the middle of a reply.
  const auto request = [&] {
    auto client = std::make_unique<ConsoleReader>(player.ecpPort());
    client->write("GET /query/device-info HTTP/1.1\r\nHost: roku\r\n\r\n");
    return client;
  };
  const auto bodyOf = [](const std::string& text) {
    // The body begins after the blank line that ends the head. Until that has arrived the body
    // counts as empty.
    const std::size_t end = text.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : text.substr(end + 4);
  };

  player.config().faults[Route::deviceInfo] = {.announcedLength = std::uint64_t{1} << 30};
  auto announced = request();
  ASSERT_TRUE(
      runUntil([&] { return announced->text().find("</device-info>") != std::string::npos; }));
  EXPECT_NE(announced->text().find("\r\nContent-Length: 1073741824\r\n"), std::string::npos);
  runUntil([] { return false; }, 300ms);
  EXPECT_FALSE(announced->peerClosed());
  EXPECT_EQ(last().fault, "announcedLength");

  player.config().faults[Route::deviceInfo] = {.endlessChunked = true, .pieceBytes = 1000};
  auto endless = request();
  // The body has no end to wait for, so three million bytes, nearly three thousand pieces, stand
  // for "endless".
  ASSERT_TRUE(runUntil([&] { return endless->text().size() > 3'000'000; }));
  EXPECT_NE(endless->text().find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
  // Chunk sizes are written in hexadecimal, so 1000 bytes are announced as 3e8. With the size line
  // and the closing line end, a piece takes 1007 bytes on the wire.
  const std::string piece = "3e8\r\n" + std::string(1000, 'x') + "\r\n";
  EXPECT_EQ(bodyOf(endless->text()).substr(0, 3 * piece.size()), piece + piece + piece);
  // Closing the client's side is what ends this reply, as the fault itself would keep sending
  // pieces.
  endless.reset();

  player.config().faults[Route::deviceInfo] = {
      .endlessChunked = true, .pieceBytes = 10, .pieceEvery = 200ms};
  auto drip = request();
  // A condition that is never true turns this into a plain wait of 500 ms in which the loop keeps
  // running, so that the player can send its pieces.
  runUntil([] { return false; }, 500ms);
  // Pieces at 200 and 400 ms, give or take the loop's lateness.
  const std::string small = "a\r\nxxxxxxxxxx\r\n";
  const std::string dripped = bodyOf(drip->text());
  // One to three pieces are accepted, but only whole ones: a piece cut in half or run together
  // with other bytes fails.
  EXPECT_TRUE(dripped == small || dripped == small + small || dripped == small + small + small)
      << dripped;
  drip.reset();

  player.config().faults[Route::deviceInfo] = {.status = 302, .location = "http://10.9.8.7/"};
  auto moved = request();
  // The redirection still carries the device-info document as its body, so its closing tag shows
  // that the reply is complete.
  ASSERT_TRUE(runUntil([&] { return moved->text().find("</device-info>") != std::string::npos; }));
  EXPECT_EQ(moved->text().substr(0, 13), "HTTP/1.1 302 ");
  EXPECT_NE(moved->text().find("\r\nLocation: http://10.9.8.7/\r\n"), std::string::npos);
}

TEST_F(PlayerTest, AFaultWithACountWearsOff) {
  Fault once;
  once.status = 500;
  once.times = 1;
  player.config().faults[Route::probe] = once;
  EXPECT_EQ(installer("GET", "/plugin_install").status, 500);
  EXPECT_EQ(last().fault, "status");
  EXPECT_EQ(installer("GET", "/plugin_install").status, 401);
  // A fault that has been used up is removed from the map, not kept with a count of zero.
  EXPECT_TRUE(player.config().faults.empty());
}

TEST_F(PlayerTest, ResetInTheMiddleOfTheUpload) {
  Fault reset;
  reset.reset = true;
  // The fault sits on the upload route only, so the probe before it succeeds and the POST is the
  // request that breaks.
  player.config().faults[Route::upload] = reset;
  // At 4 MiB the body is still being sent when the reset comes. That it is no real package does
  // not matter, since no verdict is ever given.
  const std::string file(4 * 1024 * 1024, 'x');
  // The break can show up while sending or while reading, so the check asks only for the general
  // failure type.
  EXPECT_THROW(upload(file), platform::Failure);
  EXPECT_EQ(last().method, "POST");
  EXPECT_EQ(last().fault, "reset");
  // Status 0 in a record means that no reply went out.
  EXPECT_EQ(last().status, 0);
}

TEST_F(PlayerTest, StopEndsAStalledReply) {
  Fault stall;
  stall.delay = 60s;
  player.config().faults[Route::probe] = stall;
  // The request is spawned and not run, because run() would wait for a reply that is 60 s away.
  // Nothing awaits the task's result, so it swallows the failure that stopping the player causes.
  platform::spawn([](platform::HttpClient& h, std::string url) -> platform::Task<void> {
    try {
      // Awaited by name: the strings are copied into the task (see
      // platform/task.h).
      auto fetching = fetch(h, "GET", url);
      co_await std::move(fetching);
    } catch (...) {
    }
  }(http, player.installerUrl() + "/plugin_install"));
  // The record appears as soon as the request has arrived, before any reply, so from here on
  // stop() is sure to meet a reply that is still waiting.
  ASSERT_TRUE(runUntil([&] { return !player.records().empty(); }));
  const auto start = std::chrono::steady_clock::now();
  player.stop();
  // This gives the loop time to wind up the stopped reply and the client's task before the checks.
  run(platform::sleep(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(last().status, 0);
}

TEST_F(PlayerTest, JsonSettingsApplyWholeOrNotAtAll) {
  player.applyJson(boost::json::parse(R"({"outcome":"refused","page":"oldest","name":null,
      "faults":{"upload":{"status":500,"times":2}},"rejectedWays":[{"passwd":false}],
      "consoleDelayMs":250})")
                       .as_object());
  EXPECT_EQ(player.config().outcome, Outcome::refused);
  EXPECT_EQ(player.config().pageFormat, PageFormat::oldest);
  // A null for the name clears it, which is different from leaving the key out.
  EXPECT_FALSE(player.config().userDeviceName);
  EXPECT_EQ(player.config().faults.at(Route::upload).status, 500);
  EXPECT_EQ(player.config().faults.at(Route::upload).times, 2);
  EXPECT_EQ(player.config().rejectedWays.at(0).passwd, false);
  EXPECT_EQ(player.config().consoleDelay, 250ms);

  // The bad settings are an unknown value, a wrong type, an unknown key, an unknown route and a
  // status out of range. The last two objects put a valid password next to a bad setting, to show
  // that nothing is applied unless everything is valid.
  for (const char* bad : {R"({"outcome":"maybe"})", R"({"password":7})", R"({"colour":"red"})",
                          R"({"faults":{"nowhere":{}}})", R"({"faults":{"upload":{"status":99}}})",
                          R"({"password":"x","developerMode":"yes"})",
                          R"({"password":"x","qop":"no"})"}) {
    EXPECT_THROW(player.applyJson(boost::json::parse(bad).as_object()), std::invalid_argument)
        << bad;
  }
  // If settings were applied one at a time, the password would be "x" by now.
  EXPECT_EQ(player.config().password, "1234");
  EXPECT_TRUE(player.developerMode());

  player.applyJson(boost::json::parse(R"({"developerMode":false,"faults":null})").as_object());
  EXPECT_FALSE(player.developerMode());
  EXPECT_TRUE(player.config().faults.empty());
  // The mode set through JSON really closes the port; it is more than a stored value.
  EXPECT_THROW(installer("GET", "/"), platform::SocketError);
  const auto json = player.configJson();
  EXPECT_EQ(json.at("developerMode"), false);
  // The outcome still comes from the first call, so keys that are left out keep their earlier
  // values.
  EXPECT_EQ(json.at("outcome"), "refused");
}

TEST(PlayersSideBySide, ShareNothing) {
  // Both players run on the same loop and are asked through the same client, so they can differ
  // only in their own config, ports and records.
  SimulatedPlayer a, b;
  a.config().userDeviceName = "Kitchen";
  a.start();
  b.start();
  platform::HttpClient http;
  const auto infoA = run(fetch(http, "GET", a.ecpUrl() + "/query/device-info"));
  const auto infoB = run(fetch(http, "GET", b.ecpUrl() + "/query/device-info"));
  EXPECT_NE(infoA.body.find("Kitchen"), std::string::npos);
  EXPECT_EQ(infoB.body.find("Kitchen"), std::string::npos);
  EXPECT_EQ(a.records().size(), 1u);
  EXPECT_EQ(b.records().size(), 1u);
}

}  // namespace
}  // namespace sim
