// roku_sim: a simulated Roku player on this machine, for tests, demos and CI.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/signal_set.hpp>
#include <boost/json.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "roku_sim/config_json.h"
#include "roku_sim/control_server.h"
#include "roku_sim/simulated_player.h"

namespace {

// The defaults named here are plain text, not taken from Options or the settings; whoever changes
// a default there must change it here as well.
constexpr std::string_view kHelp =
    R"(Usage: roku_sim [options]

A simulated Roku player: ECP (device information, key presses, launch), the
developer installer with HTTP Digest and the package upload, the debug console
and the SSDP answer. It serves until it gets SIGINT or SIGTERM, and prints one
line starting "roku_sim ready:" once every port is open.

Where it listens:
  --address ADDR           address of every service (default 127.0.0.1)
  --ecp-port N             ECP port (default 8060; 0 lets the system choose)
  --installer-port N       developer installer port (default 80)
  --console-port N         debug console port (default 8085)
  --no-console             no debug console
  --ssdp-port N            SSDP port (default 1900)
  --ssdp-interface ADDR    join 239.255.255.250 on the interface with this
                           address (default: the --address, or 127.0.0.1 for
                           an address on loopback)
  --no-ssdp                do not answer SSDP searches
  --control-port N         serve the control endpoint on ADDR:N (0 lets the
                           system choose; default: none)

How it behaves:
  --password TEXT          developer password for the user rokudev (default 1234)
  --name TEXT              user-device-name and friendly-device-name
                           (default "Living Room")
  --model TEXT             model-name (default "Roku Ultra")
  --serial TEXT            serial number (default X00400VELVET)
  --mac MAC                the MAC given by device-info and the SSDP answer's
                           WAKEUP header (default: one made from the serial)
  --asleep                 in deep sleep at start: nothing answers on any port
                           until a magic packet with its MAC arrives on UDP
                           port 9 (on every address); the first ready line
                           says "asleep", a second one follows the wake
  --developer-mode on|off  developer installer and console on at start (default on)
  --limited-mode           refuse key presses with 403 (but take the launch), as
                           a player whose "Control by mobile apps" is limited does
  --update-check-due page|577
                           refuse every upload until a software update check:
                           with the page that says so, or with status 577
  --outcome NAME           answer to an upload of a package that a player takes
                           (others get the player's refusal): installed,
                           identical, refused, auto (identical when the same
                           package comes again) or custom (default installed)
  --failure-message TEXT   sentence of a refused install
                           (default "Install Failure: Compilation Failed.")
  --page FORMAT            reply pages of current, earlier or oldest firmware
                           (default current)
  --installed TITLE:VERSION
                           hold this channel in developer mode at start, as if
                           installed before (listed by /query/apps as the dev
                           entry, e.g. "VelvetCast:1.4.2"); without it the
                           player holds none until the first install
  --config JSON            further settings, as a JSON object that POST /config
                           takes (e.g. '{"probeReply":"notFound"}')
  -h, --help               this text

Control endpoint (with --control-port):
  GET /records             everything received, as JSON
  GET /records/ID/file     the file uploaded in record ID
  DELETE /records          forget the records
  GET /config              the settings, as JSON
  POST /config             change settings at run time, e.g.
                           {"outcome":"refused","developerMode":false}
  GET /state               ports, developer mode, keys pressed, launches,
                           the channel held in developer mode
  POST /reset              a reset of the player: the channel added in
                           developer mode is gone
  POST /console            write the request body to the debug console
)";

// What the command line asks for. The control port and the --config text stand beside the player's
// options because main() uses them itself, once the player exists.
struct Args {
  sim::SimulatedPlayer::Options options;
  std::optional<std::uint16_t> controlPort;
  std::optional<std::string> configJson;
  bool ssdpInterfaceGiven = false;
};

// Thrown while the flags are read and turned into exit code 2 by main(). It does not derive from
// std::exception, so a handler for that type does not take it.
struct UsageError {
  std::string message;
};

// Takes the whole text as one number or throws UsageError naming the flag. "80x" fails because
// stoul stops after two characters, "65536" fails the range, and "abc" makes stoul throw, which
// ends in the same message.
std::uint16_t portValue(std::string_view flag, const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long n = std::stoul(text, &used);
    if (used == text.size() && n <= 65535) return static_cast<std::uint16_t>(n);
  } catch (const std::exception&) {
  }
  throw UsageError{std::string(flag) + " needs a port number from 0 to 65535, not \"" + text +
                   "\""};
}

// A command-line flag: whether a value follows it, and what it does.
struct Flag {
  // A view, so the name must outlive the table; the flags below use string literals.
  std::string_view name;
  bool takesValue;
  // Gets an empty `value` when takesValue is false.
  std::function<void(Args&, const std::string& value)> apply;
};

using Options = sim::SimulatedPlayer::Options;

// The pointer to member lets one function serve every port held in Options. The control port lives
// in Args, so its flag has a function of its own.
Flag portFlag(std::string_view name, std::uint16_t Options::*port) {
  return {name, true,
          [name, port](Args& a, const std::string& v) { a.options.*port = portValue(name, v); }};
}

// A flag that sets player settings: its value goes to each of `keys` as in
// the settings object of --config, through the same reader, so that it takes
// exactly the values those settings take (and, when `words` are given, only
// those). Anything else ends with "FLAG REFUSAL".
Flag settingFlag(std::string_view name, std::vector<std::string> keys,
                 std::string_view refusal = {}, std::vector<std::string> words = {}) {
  // Copies the keys, words and views into the function, since it runs long after settingFlag has
  // returned; the views must point at text that lasts, such as literals.
  return {name, true, [=](Args& a, const std::string& v) {
            const auto refused = [&] {
              return UsageError{std::string(name) + " " + std::string(refusal)};
            };
            // Checked before the settings reader, which may take more words than the flag does:
            // "done" is a value of updateCheck but is refused for --update-check-due.
            if (!words.empty() && std::find(words.begin(), words.end(), v) == words.end()) {
              throw refused();
            }
            boost::json::object changes;
            // Each key gets the same text, so "--name Den" sets both userDeviceName and
            // friendlyDeviceName to "Den".
            for (const auto& key : keys) changes[key] = v;
            try {
              // Assigned after withJson has returned, so a refused value leaves the settings as
              // they were.
              a.options.config = sim::withJson(a.options.config, changes);
            } catch (const std::invalid_argument&) {
              throw refused();
            }
          }};
}

// A flag without a value that turns a player setting on.
Flag settingOnFlag(std::string_view name, std::string key) {
  return {name, false, [key](Args& a, const std::string&) {
            a.options.config = sim::withJson(a.options.config, boost::json::object{{key, true}});
          }};
}

// Every flag but the help, in the order of the help text.
const std::vector<Flag>& flags() {
  // Built once, at the first call. parse() compares iterators from separate calls of flags(),
  // which is valid because they all refer to this one vector.
  static const std::vector<Flag> all = {
      {"--address", true, [](Args& a, const std::string& v) { a.options.address = v; }},
      portFlag("--ecp-port", &Options::ecpPort),
      portFlag("--installer-port", &Options::installerPort),
      portFlag("--console-port", &Options::consolePort),
      {"--no-console", false, [](Args& a, const std::string&) { a.options.console = false; }},
      portFlag("--ssdp-port", &Options::ssdpPort),
      {"--ssdp-interface", true,
       [](Args& a, const std::string& v) {
         a.options.ssdpInterface = v;
         // Remembers that the user chose the interface, even if the choice equals the default, so
         // that parse() does not replace it with the address.
         a.ssdpInterfaceGiven = true;
       }},
      {"--no-ssdp", false, [](Args& a, const std::string&) { a.options.ssdp = false; }},
      {"--control-port", true,
       [](Args& a, const std::string& v) { a.controlPort = portValue("--control-port", v); }},
      settingFlag("--password", {"password"}),
      settingFlag("--name", {"userDeviceName", "friendlyDeviceName"}),
      settingFlag("--model", {"modelName"}),
      settingFlag("--serial", {"serialNumber"}),
      settingFlag("--mac", {"macAddress"}),
      settingOnFlag("--asleep", "asleep"),
      {"--developer-mode", true,
       [](Args& a, const std::string& v) {
         if (v != "on" && v != "off") throw UsageError{"--developer-mode takes on or off"};
         a.options.developerMode = v == "on";
       }},
      settingOnFlag("--limited-mode", "limitedMode"),
      // "done", the setting's third value, is no due check.
      settingFlag("--update-check-due", {"updateCheck"}, "takes page or 577", {"page", "577"}),
      settingFlag("--outcome", {"outcome"}, "takes installed, identical, refused, auto or custom"),
      settingFlag("--failure-message", {"failureMessage"}),
      settingFlag("--page", {"pageFormat"}, "takes current, earlier or oldest"),
      {"--installed", true,
       [](Args& a, const std::string& v) {
         // Splits at the last colon, so the title may hold colons and the version may not: "News:
         // Live:1.2" gives the title "News: Live" and the version "1.2".
         const std::size_t colon = v.rfind(':');
         if (colon == std::string::npos) throw UsageError{"--installed takes TITLE:VERSION"};
         a.options.installed = sim::InstalledApp{v.substr(0, colon), v.substr(colon + 1)};
       }},
      {"--config", true, [](Args& a, const std::string& v) { a.configJson = v; }},
  };
  return all;
}

// Applies the flags from left to right, so of two flags for the same setting the later one wins.
// The first bad argument ends the reading with UsageError.
Args parse(const std::vector<std::string>& argv) {
  Args a;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& name = argv[i];
    const auto flag =
        std::find_if(flags().begin(), flags().end(), [&](const Flag& f) { return f.name == name; });
    if (flag == flags().end()) throw UsageError{"unknown option " + name};
    std::string value;
    if (flag->takesValue) {
      if (i + 1 >= argv.size()) throw UsageError{name + " needs a value"};
      // The next argument is the value whatever it looks like: in "--ecp-port --no-ssdp" the
      // second word is taken as the port and refused.
      value = argv[++i];
    }
    flag->apply(a, value);
  }
  // A player on another interface (a veth in a test's network) hears the
  // search there; every 127.x address is on loopback, which 127.0.0.1 names.
  auto& o = a.options;
  if (!a.ssdpInterfaceGiven && o.address.rfind("127.", 0) != 0 && o.address != "0.0.0.0") {
    o.ssdpInterface = o.address;
  }
  return a;
}

// Where a sleeping player hears its magic packet (the Wake-on-LAN port).
constexpr std::uint16_t kWakePort = 9;

std::string at(const std::string& address, std::uint16_t port) {
  return address + ":" + std::to_string(port);
}

}  // namespace

// Runs in a fixed order: read the flags, catch signals, build the player, sleep if asked to, open
// the ports, print the ready line, wait for a signal. Exit codes are 0 for help or a signal, 1 for
// a platform failure and 2 for bad arguments or a bad --config.
int main(int argc, char** argv) {
  const std::vector<std::string> argList(argv + 1, argv + argc);
  // Help wins over every other argument, good or bad.
  for (const auto& a : argList) {
    if (a == "-h" || a == "--help") {
      std::cout << kHelp;
      return 0;
    }
  }
  Args args;
  try {
    args = parse(argList);
  } catch (const UsageError& e) {
    std::cerr << "roku_sim: " << e.message << "\nTry roku_sim --help.\n";
    return 2;
  }
  try {
    // Signals are caught from here on, so that one sent right after the ready
    // line still ends the program cleanly.
    platform::Signal done;
    // Also ends a sleep: the program ends asleep.
    platform::Signal woken;
    // Declared after the two signals its handler refers to, so it is destroyed before them.
    boost::asio::signal_set signals(platform::loop(), SIGINT, SIGTERM);
    // One wait takes one signal. A second SIGINT during the shutdown is still caught by the set,
    // so it does not kill the program, but nothing acts on it.
    signals.async_wait([&done, &woken](const boost::system::error_code& ec, int) {
      // A wait that was cancelled brings an error and must not look like a request to end.
      if (ec) return;
      done.complete();
      woken.complete();
    });
    sim::SimulatedPlayer player(args.options);
    // Applied over the settings from the flags, wherever --config stood among them, and before the
    // player sleeps or starts. So {"asleep":true} here works like --asleep.
    if (args.configJson) {
      boost::json::value v;
      try {
        v = boost::json::parse(*args.configJson);
        if (!v.is_object()) throw std::invalid_argument("expected a JSON object");
        player.applyJson(v.get_object());
      } catch (const std::exception& e) {
        // Bad JSON, JSON that is not an object and settings the player refuses all end here,
        // before any port of the player is opened.
        std::cerr << "roku_sim: --config: " << e.what() << "\n";
        return 2;
      }
    }
    if (player.config().asleep) {
      // Nothing of the player listens until the packet comes: to a client it
      // is not there, as a player in deep sleep.
      const std::string mac = sim::macAddressOf(player.config());
      platform::UdpSocket::Options options;
      options.address = "0.0.0.0";  // broadcasts reach no socket bound to one address
      options.port = kWakePort;
      options.reuseAddress = true;
      platform::UdpSocket wake(options);
      // The handler holds references to `woken` and `mac`, so `mac` must live until the socket is
      // closed below. A packet meant for another MAC is ignored and the sleep goes on.
      wake.listen([&woken, &mac](std::string_view bytes, const std::string&, std::uint16_t) {
        if (sim::isMagicPacketFor(bytes, mac)) woken.complete();
      });
      // Printed after listen(), so that a test may send its packet as soon as it reads the line.
      std::cout << "roku_sim ready: asleep until a magic packet for " << mac << " on UDP port "
                << kWakePort << std::endl;
      // Returns after the magic packet or after SIGINT or SIGTERM, as both complete `woken`.
      platform::run(woken.wait());
      wake.close();
      // `done` tells the two apart: it is complete just when a signal came, and then the program
      // ends without having started the player.
      if (done.completed()) return 0;
      // Cleared before start(), so that the settings no longer call the player asleep once it
      // serves.
      player.config().asleep = false;
    }
    player.start();
    // Declared after the player it refers to, so it is destroyed first on every way out, a failure
    // included.
    std::unique_ptr<sim::ControlServer> control;
    if (args.controlPort) {
      control = std::make_unique<sim::ControlServer>(player, player.address(), *args.controlPort);
      control->start();
    }

    const std::string& address = player.address();
    // The ports are asked of the running player and not of the options, because port 0 lets the
    // system choose and the line must name the real one.
    std::string ready = "roku_sim ready: ecp " + at(address, player.ecpPort()) + " installer " +
                        at(address, player.installerPort()) + " (developer mode " +
                        (player.developerMode() ? "on" : "off") + ")";
    ready += args.options.console ? " console " + at(address, player.consolePort()) : " console off";
    // A port of 0 from ssdpPort() stands for SSDP being off.
    ready += player.ssdpPort() ? " ssdp " + at(args.options.ssdpGroup, player.ssdpPort()) +
                                     " on " + args.options.ssdpInterface
                               : std::string(" ssdp off");
    if (control) ready += " control " + at(address, control->port());
    // std::endl flushes, which matters when the output is a pipe: a test waiting for this line
    // would otherwise not see it while the program runs.
    std::cout << ready << std::endl;

    platform::run(done.wait());
    // The control endpoint closes before the player stops, since it works on that player.
    if (control) platform::run(control->close());
    player.stop();
    return 0;
  } catch (const platform::Failure& e) {
    std::cerr << "roku_sim: " << e.what() << "\n";
    return 1;
  }
}
