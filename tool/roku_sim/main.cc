// roku_sim: a simulated Roku player on this machine, for tests, demos and CI.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/signal_set.hpp>
#include <boost/json.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "roku_sim/control_server.h"
#include "roku_sim/simulated_player.h"

namespace {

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
  GET /state               ports, developer mode, keys pressed, launches
  POST /console            write the request body to the debug console
)";

struct Args {
  sim::SimulatedPlayer::Options options;
  std::optional<std::uint16_t> controlPort;
  std::optional<std::string> configJson;
};

struct UsageError {
  std::string message;
};

std::uint16_t portValue(const std::string& flag, const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long n = std::stoul(text, &used);
    if (used == text.size() && n <= 65535) return static_cast<std::uint16_t>(n);
  } catch (const std::exception&) {
  }
  throw UsageError{flag + " needs a port number from 0 to 65535, not \"" + text + "\""};
}

Args parse(const std::vector<std::string>& argv) {
  Args a;
  auto& o = a.options;
  auto& c = o.config;
  bool ssdpInterfaceGiven = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& flag = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argv.size()) throw UsageError{flag + " needs a value"};
      return argv[++i];
    };
    if (flag == "--address") {
      o.address = value();
    } else if (flag == "--ecp-port") {
      o.ecpPort = portValue(flag, value());
    } else if (flag == "--installer-port") {
      o.installerPort = portValue(flag, value());
    } else if (flag == "--console-port") {
      o.consolePort = portValue(flag, value());
    } else if (flag == "--no-console") {
      o.console = false;
    } else if (flag == "--ssdp-port") {
      o.ssdpPort = portValue(flag, value());
    } else if (flag == "--ssdp-interface") {
      o.ssdpInterface = value();
      ssdpInterfaceGiven = true;
    } else if (flag == "--no-ssdp") {
      o.ssdp = false;
    } else if (flag == "--control-port") {
      a.controlPort = portValue(flag, value());
    } else if (flag == "--password") {
      c.password = value();
    } else if (flag == "--name") {
      c.userDeviceName = value();
      c.friendlyDeviceName = c.userDeviceName;
    } else if (flag == "--model") {
      c.modelName = value();
    } else if (flag == "--serial") {
      c.serialNumber = value();
    } else if (flag == "--developer-mode") {
      const std::string v = value();
      if (v != "on" && v != "off") throw UsageError{"--developer-mode takes on or off"};
      o.developerMode = v == "on";
    } else if (flag == "--limited-mode") {
      c.limitedMode = true;
    } else if (flag == "--update-check-due") {
      const std::string v = value();
      if (v != "page" && v != "577") throw UsageError{"--update-check-due takes page or 577"};
      c.updateCheck = v == "page" ? sim::UpdateCheck::duePage : sim::UpdateCheck::dueStatus;
    } else if (flag == "--outcome") {
      const std::string v = value();
      const auto outcome = sim::fromString<sim::Outcome>(v);
      if (!outcome) {
        throw UsageError{"--outcome takes installed, identical, refused, auto or custom"};
      }
      c.outcome = *outcome;
    } else if (flag == "--failure-message") {
      c.failureMessage = value();
    } else if (flag == "--page") {
      const auto format = sim::fromString<sim::PageFormat>(value());
      if (!format) throw UsageError{"--page takes current, earlier or oldest"};
      c.pageFormat = *format;
    } else if (flag == "--config") {
      a.configJson = value();
    } else {
      throw UsageError{"unknown option " + flag};
    }
  }
  // A player on another interface (a veth in a test's network) hears the
  // search there; every 127.x address is on loopback, which 127.0.0.1 names.
  if (!ssdpInterfaceGiven && o.address.rfind("127.", 0) != 0 && o.address != "0.0.0.0") {
    o.ssdpInterface = o.address;
  }
  return a;
}

std::string at(const std::string& address, std::uint16_t port) {
  return address + ":" + std::to_string(port);
}

}  // namespace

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
    boost::asio::signal_set signals(platform::loop(), SIGINT, SIGTERM);
    signals.async_wait([&done](const boost::system::error_code& ec, int) {
      if (!ec) done.complete();
    });
    sim::SimulatedPlayer player(args.options);
    if (args.configJson) {
      boost::json::value v;
      try {
        v = boost::json::parse(*args.configJson);
        if (!v.is_object()) throw std::invalid_argument("expected a JSON object");
        player.applyJson(v.get_object());
      } catch (const std::exception& e) {
        std::cerr << "roku_sim: --config: " << e.what() << "\n";
        return 2;
      }
    }
    player.start();
    std::unique_ptr<sim::ControlServer> control;
    if (args.controlPort) {
      control = std::make_unique<sim::ControlServer>(player, player.address(), *args.controlPort);
      control->start();
    }

    const std::string& address = player.address();
    std::string ready = "roku_sim ready: ecp " + at(address, player.ecpPort()) + " installer " +
                        at(address, player.installerPort()) + " (developer mode " +
                        (player.developerMode() ? "on" : "off") + ")";
    ready += args.options.console ? " console " + at(address, player.consolePort()) : " console off";
    ready += player.ssdpPort() ? " ssdp " + at(args.options.ssdpGroup, player.ssdpPort()) +
                                     " on " + args.options.ssdpInterface
                               : std::string(" ssdp off");
    if (control) ready += " control " + at(address, control->port());
    std::cout << ready << std::endl;

    platform::run(done.wait());
    if (control) platform::run(control->close());
    player.stop();
    return 0;
  } catch (const platform::Failure& e) {
    std::cerr << "roku_sim: " << e.what() << "\n";
    return 1;
  }
}
