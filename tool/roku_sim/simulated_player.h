// A simulated Roku player for tests, demos and CI: ECP on 8060, the developer
// installer on 80 (HTTP Digest, multipart upload, the installer's reply
// pages), the debug console on 8085 and the SSDP answer to "roku:ecp".
//
// It runs on the program's one event loop (platform::loop()), so a test can
// make one, start it and drive a client against it with platform::run().
// Every port can be 0 (the system picks; the accessors give the bound port).
// The behaviour lives in PlayerConfig, which may be changed between requests
// while the player runs. Everything the player receives is recorded.
//
//   sim::SimulatedPlayer player(sim::SimulatedPlayer::Options::forTests());
//   player.start();
//   player.config().outcome = sim::Outcome::refused;
//   ... run a client against player.installerPort() ...
//   EXPECT_TRUE(player.records().back().upload->digestVerified);
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/json/fwd.hpp>
#include <boost/mp11/algorithm.hpp>

#include "platform/task.h"
#include "roku_sim/installed_apps.h"
#include "roku_sim/pages.h"

namespace sim {

using Duration = std::chrono::microseconds;

// The requests that can be given a fault.
enum class Route {
  deviceDescription,  // GET / on the ECP port
  deviceInfo,         // GET /query/device-info
  keypress,           // POST /keypress/KEY (also keydown/keyup)
  launch,             // POST /launch/...
  installerRoot,      // GET / on the installer port
  probe,              // GET /plugin_install
  upload,             // POST /plugin_install
  apps,               // GET /query/apps
};
BOOST_DESCRIBE_ENUM(Route, deviceDescription, deviceInfo, keypress, launch, installerRoot, probe,
                    upload, apps)

// A way of breaking the reply to one route. The parts combine: the stall
// comes first, then the status, body and location are replaced, then the body
// is spoiled, then it is sent as the transport parts say. Every member is a
// fault setting of the JSON settings object, as in PlayerConfig.
struct Fault {
  // Wait this long before anything of the reply is sent.
  Duration delay{0};
  // Answer with this status (and this body, when given) instead.
  std::optional<int> status{};
  std::optional<std::string> body{};
  // Put bytes that are not UTF-8 into the middle of the body.
  bool invalidUtf8 = false;
  // Send the head and half the body, wait this long, then send the rest.
  Duration stallMidBody{0};
  // Send the head (with the full length) and half the body, then close.
  bool closeMidBody = false;
  // Cut the connection (TCP reset) instead of replying. For the upload: after
  // `resetAfterBytes` of the request body were read (half of its length when
  // 0), without replying.
  bool reset = false;
  std::size_t resetAfterBytes = 0;
  // Add headers of about this many bytes to the reply head.
  std::size_t hugeHeadBytes = 0;
  // Add this Location header (with a 3xx status: a redirection).
  std::optional<std::string> location{};
  // Announce this content-length whatever the body's length; after the body
  // the connection stays open, sending nothing, until the player stops.
  std::optional<std::uint64_t> announcedLength{};
  // Instead of the body: chunked filler without end (until 16384 pieces, 1 GiB
  // of the default size, have been sent or the player stops), in pieces of
  // `pieceBytes`, one every `pieceEvery` (none: as fast as the client reads).
  bool endlessChunked = false;
  std::size_t pieceBytes = 64 * 1024;
  Duration pieceEvery{0};
  // How many requests the fault applies to; -1 for every one. It is removed
  // when used up.
  int times = -1;
};
BOOST_DESCRIBE_STRUCT(Fault, (),
                      (delay, status, body, invalidUtf8, stallMidBody, closeMidBody, reset,
                       resetAfterBytes, hugeHeadBytes, location, announcedLength, endlessChunked,
                       pieceBytes, pieceEvery, times))

// Selects upload ways by what the form carried; unset parts match anything
// (and are left out of its JSON object).
struct WayMatch {
  std::optional<std::string> mysubmit{};
  std::optional<bool> passwd{};            // whether a "passwd" field was sent
  std::optional<std::string> contentType{};  // of the file part
};
BOOST_DESCRIBE_STRUCT(WayMatch, (), (mysubmit, passwd, contentType))

enum class Outcome {
  installed,  // "Install Success."
  identical,  // "Identical to previous version -- not replacing."
  refused,    // failureMessage, with the console's compile errors
  automatic,  // identical when the package equals the installed one, else installed
  custom,     // customStatus with customBody, whatever was sent
};
BOOST_DESCRIBE_ENUM(Outcome, installed, identical, refused, automatic, custom)

// Whether the player wants a software update check before it takes a
// side-load, and how it says so to every upload until then.
enum class UpdateCheck {
  done,       // uploads are judged as usual
  duePage,    // status 200, a page saying "Failed to check for software update"
  dueStatus,  // status 577 with the plain installer page
};
BOOST_DESCRIBE_ENUM(UpdateCheck, done, duePage, dueStatus)

// What GET / on the installer port answers.
enum class RootReply { challenge, page };
BOOST_DESCRIBE_ENUM(RootReply, challenge, page)

// What GET /plugin_install answers without credentials.
enum class ProbeReply {
  digest,       // 401 with a Digest challenge
  noChallenge,  // 401 without WWW-Authenticate
  ok,           // 200 with the installer page
  notFound,     // 404
};
BOOST_DESCRIBE_ENUM(ProbeReply, digest, noChallenge, ok, notFound)

// The player's behaviour. Every member is a setting of the JSON settings
// object (config_json.h) under its own name (with "Ms" added for a duration,
// given in milliseconds), so each is in the description that follows the
// struct, in the order the settings are written.
struct PlayerConfig {
  // --- Identity (GET /query/device-info). An absent name leaves its tag out.
  std::optional<std::string> userDeviceName = "Living Room";
  std::optional<std::string> friendlyDeviceName = "Living Room";
  std::optional<std::string> modelName = "Roku Ultra";
  std::string modelNumber = "4800X";
  std::string serialNumber = "X00400VELVET";
  std::string softwareVersion = "12.5.0";
  // The whole device-info body instead of the generated document.
  std::optional<std::string> deviceInfoDocument{};
  // The player's MAC ("aa:bb:cc:dd:ee:ff"), given by device-info (as
  // wifi-mac or ethernet-mac, as networkType says) and by the SSDP answer's
  // WAKEUP header; empty: one made from the serial number (macAddressOf).
  std::string macAddress;
  // "ethernet" or "wifi".
  std::string networkType = "ethernet";
  // Asleep at start: nothing answers on any port until a magic packet with
  // the player's MAC arrives on UDP port 9 (roku_sim's main; read at start).
  bool asleep = false;

  // --- ECP. In limited mode key presses get 403 with the body "ECP command
  // not allowed in Limited mode."; the launch is still accepted, as current
  // players do.
  bool limitedMode = false;
  // Turn developer mode on when the Developer Settings key sequence arrives
  // (as if the user then enabled the installer on the TV).
  bool enableDeveloperModeOnSequence = false;

  // --- Installer.
  std::string password = "1234";
  std::string realm = "rokudev";
  RootReply rootReply = RootReply::challenge;
  ProbeReply probeReply = ProbeReply::digest;
  bool qop = true;
  std::optional<std::string> opaque{};
  // WWW-Authenticate values to send instead of the generated challenge, one
  // header each (two or more make a repeated header). Their nonce, when one can
  // be read, is accepted like an issued one.
  std::vector<std::string> challengeOverride;
  // Every package is judged as a player does (channel_zip.h) before the
  // outcome applies: a damaged zip, one without a manifest at the top or
  // without BrightScript under source/ is refused with the player's sentence.
  UpdateCheck updateCheck = UpdateCheck::done;
  Outcome outcome = Outcome::installed;
  std::string failureMessage = "Install Failure: Compilation Failed.";
  // Status of the installed / identical / refused pages.
  int outcomeStatus = 200;
  int customStatus = 200;
  std::string customBody;
  PageFormat pageFormat = PageFormat::current;
  // Uploads that match one of these get 400 with badRequestPage (or
  // rejectedWayPage when set) whatever the outcome.
  std::vector<WayMatch> rejectedWays;
  std::optional<std::string> rejectedWayPage{};
  // Keep the uploaded file's bytes in the record, and the installed
  // package's (their size and MD5 always). Off saves memory and time with
  // large packages.
  bool recordFileBytes = true;
  // Read upload bodies at most this many bytes a second, as a player on a
  // slow network would take them in; 0 reads them as fast as they come.
  std::uint64_t uploadBytesPerSecond = 0;

  // --- Debug console.
  // Sent to each console client when it connects.
  std::string consoleBanner;
  std::vector<std::string> consoleFailureLines = {
      "------ Compiling dev 'VelvetCast' ------",
      "*** ERROR compiling /pkg:/source/main.brs:",
      "  Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)",
      "  Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)",
      "*** ERROR compiling /pkg:/components/HomeScene.brs:",
      "  Variable is used before it is defined. (compile error &hce) in "
      "pkg:/components/HomeScene.brs(48)",
      "------ Compile failed -------",
  };
  std::vector<std::string> consoleSuccessLines = {
      "------ Compiling dev 'VelvetCast' ------",
      "Installed dev channel 'VelvetCast'",
  };
  // Lines printed on POST /launch/dev.
  std::vector<std::string> consoleLaunchLines = {
      "------ Running dev 'VelvetCast' main ------",
  };
  // Print the install's console lines this long after the reply instead of
  // before it.
  Duration consoleDelay{0};
  // While on, every console client gets numbered error lines without end, as
  // fast as it reads them, until it goes away: from its connection, or from
  // the next console text when it connected before.
  bool consoleFlood = false;

  // --- SSDP.
  bool answerSsdp = true;
  // The Location of the answer; default http://ADDRESS:ECPPORT/.
  std::optional<std::string> ssdpLocation{};
  // Follow each answer with this many more datagrams: repeats of the answer
  // in other spellings, junk, answers without a usable Location and one
  // datagram of 60000 bytes; the last one is the answer again.
  int ssdpFlood = 0;

  // --- Faults.
  std::map<Route, Fault> faults;
};
BOOST_DESCRIBE_STRUCT(PlayerConfig, (),
                      (userDeviceName, friendlyDeviceName, modelName, modelNumber, serialNumber,
                       softwareVersion, deviceInfoDocument, macAddress, networkType, asleep,
                       limitedMode,
                       enableDeveloperModeOnSequence, password, realm, rootReply, probeReply, qop,
                       opaque, challengeOverride, updateCheck, outcome, failureMessage,
                       outcomeStatus, customStatus, customBody, pageFormat, rejectedWays,
                       rejectedWayPage, recordFileBytes, uploadBytesPerSecond, consoleBanner,
                       consoleFailureLines, consoleSuccessLines, consoleLaunchLines, consoleDelay,
                       consoleFlood, answerSsdp, ssdpLocation, ssdpFlood, faults))

struct FormField {
  std::string name;
  std::string value;
};

// What an upload (POST /plugin_install) carried.
struct UploadRecord {
  std::string contentType;       // the request's content-type header
  std::string authorization;     // the request's authorization header, or empty
  bool digestVerified = false;
  std::string digestProblem;     // why not verified, e.g. "wrong response"
  bool formParsed = false;
  std::string formProblem;       // why the body did not parse
  std::vector<FormField> fields;  // the non-file fields, in order
  std::string fileField;         // the file part's field name
  std::optional<std::string> fileName{};
  std::string fileContentType;
  std::size_t fileSize = 0;
  std::string fileMd5;
  platform::Bytes fileBytes;     // when recordFileBytes
  std::size_t bodySize = 0;      // bytes of the request body received
  std::string bodyMd5;           // of the whole request body received

  // The value of the first field with this name.
  std::optional<std::string> field(std::string_view name) const;
};

struct Record {
  std::uint64_t id = 0;
  std::string service;  // "ecp", "installer" or "ssdp"
  std::string method;   // for SSDP the datagram's method, e.g. "M-SEARCH"
  std::string path;     // the request target ("*" for an M-SEARCH)
  std::string remote;   // the sender's address
  std::int64_t timeMicros = 0;  // wall clock at arrival
  int status = 0;       // the status answered (200 for an SSDP answer); 0 when
                        // cut or not answered
  std::string fault;    // the fault applied, e.g. "reset"; empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // SSDP ones too
  std::string key;      // keypress / keydown / keyup: the key name
  std::optional<UploadRecord> upload{};
};

class SimulatedPlayer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    std::uint16_t ecpPort = 8060;
    std::uint16_t installerPort = 80;
    std::uint16_t consolePort = 8085;
    // The debug console listens while developer mode is on, unless this is off.
    bool console = true;
    bool ssdp = true;
    std::uint16_t ssdpPort = 1900;
    std::string ssdpGroup = "239.255.255.250";
    // The interface (by its address) on which the SSDP group is joined.
    std::string ssdpInterface = "127.0.0.1";
    bool developerMode = true;
    // The channel held in developer mode at start, as if installed before.
    std::optional<InstalledApp> installed{};
    PlayerConfig config;

    // Loopback, every port chosen by the system, no SSDP.
    static Options forTests();
  };

  explicit SimulatedPlayer(Options options = Options::forTests());
  ~SimulatedPlayer();  // stops
  SimulatedPlayer(const SimulatedPlayer&) = delete;
  SimulatedPlayer& operator=(const SimulatedPlayer&) = delete;

  // Binds every port and starts serving; fails with platform::SocketError.
  // With developer mode off the installer and console ports are bound once to
  // learn their numbers and closed again.
  void start();
  // Closes every port and cuts every connection.
  void stop();

  const std::string& address() const;
  std::uint16_t ecpPort() const;
  std::uint16_t installerPort() const;
  std::uint16_t consolePort() const;
  std::uint16_t ssdpPort() const;  // 0 without SSDP
  std::string ecpUrl() const;        // http://ADDRESS:PORT
  std::string installerUrl() const;  // http://ADDRESS:PORT

  // The behaviour; change it at any time.
  PlayerConfig& config();
  const PlayerConfig& config() const;

  // Developer mode opens and closes the installer and console ports.
  bool developerMode() const;
  void setDeveloperMode(bool on);

  // Changes settings from a JSON object (see config_json.h for the keys);
  // "developerMode" switches as setDeveloperMode. Throws std::invalid_argument
  // naming the bad key; nothing is changed then.
  void applyJson(const boost::json::object& changes);
  boost::json::object configJson() const;

  // Everything received, in order of arrival.
  const std::vector<Record>& records() const;
  // Forgets the records and the keys pressed.
  void clearRecords();
  boost::json::array recordsJson() const;

  // The keys pressed that the player acted on, in order: every POST
  // /keypress/KEY but those refused in limited mode (a fault that only breaks
  // the reply does not undo the key). Cleared with the records.
  std::vector<std::string> keys() const;
  // Times the Developer Settings key sequence was completed.
  int developerSettingsOpened() const;
  // The MD5 of the channel installed last, if any.
  const std::optional<std::string>& installedPackageMd5() const;
  // Its bytes, kept while config().recordFileBytes is on.
  const std::optional<platform::Bytes>& installedPackage() const;
  // The channel held in developer mode, listed by GET /query/apps: from the
  // manifest of the package installed last; none before the first install.
  const std::optional<InstalledApp>& installedApp() const;
  // A reset of the player: the channel added in developer mode is gone (as
  // are the installed package's MD5 and bytes).
  void reset();

  // Debug console: clients connected now, and writing to all of them.
  std::size_t consoleClients() const;
  void writeConsole(std::string_view bytes);

  // Counts of what is running, ports and settings, for the control endpoint.
  boost::json::object stateJson() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The MAC the player gives: config.macAddress, else a locally administered
// one made from the serial number (the same serial, the same MAC).
std::string macAddressOf(const PlayerConfig& config);

// Whether `datagram` is a magic packet for `mac` ("aa:bb:cc:dd:ee:ff"): six
// bytes 0xFF, then the MAC 16 times (anything after that is allowed, as a
// SecureOn password).
bool isMagicPacketFor(std::string_view datagram, std::string_view mac);

// Names used in JSON and on the command line (player_names.cc).
const char* toString(Route r);
const char* toString(Outcome o);
const char* toString(PageFormat f);
const char* toString(RootReply r);
const char* toString(ProbeReply p);
const char* toString(UpdateCheck u);

// The value that toString names `name`; none for a name it does not give.
template <class E>
std::optional<E> fromString(std::string_view name) {
  std::optional<E> found;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto e) {
    if (!found && name == toString(e.value)) found = e.value;
  });
  return found;
}

}  // namespace sim
