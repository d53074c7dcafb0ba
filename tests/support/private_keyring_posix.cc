/*
 * Starts a D-Bus session with a shell script in it, which brings up gnome-keyring as the chosen
 * kind asks, and then reads and writes passwords there with secret-tool. The script prints SHELL=
 * and ADDRESS= lines before READY; the constructor waits for READY and takes the process group and
 * the bus address from that output. env() turns the address and the folders into variables, and
 * run() gives them to each command that lookup(), store() and the constructor's last check
 * execute. The destructor kills the group.
 */
#include "support/private_keyring.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testing_support {
namespace {

// lookup() and store() both pass this as the xdg:schema attribute; an entry stored under another
// value would not be found.
const char kSchema[] = "org.velvetcast.RokuInstaller.DeveloperPassword";

std::string busConfig(const std::string& socketDir) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + socketDir + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// The value after `key=` on a line of `text`.
std::optional<std::string> printed(const std::string& text, const std::string& key) {
  // With text "SHELL=41\nADDRESS=x\n" and key "SHELL" this gives "41". A line without its newline
  // may be half written, so it counts as absent.
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size() + 1;
  const auto end = text.find('\n', start);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start, end - start);
}

}  // namespace

PrivateKeyring::PrivateKeyring(Kind kind) {
  for (const char* sub : {"/home", "/run", "/data"}) {
    std::filesystem::create_directories(dir_.path() + sub);
  }
  // XDG_RUNTIME_DIR is meant to be accessible to its owner alone.
  std::filesystem::permissions(dir_.path() + "/run", std::filesystem::perms::owner_all);
  const std::string config = dir_.write("bus.conf", busConfig(dir_.path() + "/run"));

  // The service is made and unlocked with the test password; a locked one
  // is that service started again without the password.
  const std::string waitForLogin =
      "for i in $(seq 100); do "
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Service Collections "
      "2>/dev/null | grep -q collection/login && break; sleep 0.1; done\n";
  // $1 is the test's folder: after `sh -c script`, the word "keyring" becomes $0 and the path
  // becomes $1.
  std::string script =
      "export HOME=\"$1/home\" XDG_RUNTIME_DIR=\"$1/run\" XDG_DATA_HOME=\"$1/data\"\n"
      "echo \"SHELL=$$\"\n"
      "echo \"ADDRESS=$DBUS_SESSION_BUS_ADDRESS\"\n";
  if (kind != Kind::noService) {
    script +=
        "printf testpass | gnome-keyring-daemon --foreground --components=secrets --unlock "
        ">\"$1/keyring.log\" 2>&1 &\n" +
        waitForLogin;
  }
  // $! is the daemon, the last command of the pipeline. Waiting for its end frees the bus name
  // before the second daemon asks for it; that one reads /dev/null, gets no password, and so
  // leaves the stored collection locked.
  if (kind == Kind::locked) {
    script +=
        "kill $! && wait $! 2>/dev/null\n"
        "gnome-keyring-daemon --foreground --components=secrets </dev/null "
        ">>\"$1/keyring.log\" 2>&1 &\n" +
        waitForLogin;
  }
  // READY comes last, so the lines before it are complete when it is seen. The wait and the sleep
  // keep the shell alive, because dbus-run-session ends the bus when its command ends.
  script += "echo READY\nwait\nsleep 100000\n";
  // Its own session (setsid): the whole group goes at the end.
  session_ = std::make_unique<BackgroundProgram>(
      "/usr/bin/setsid",
      std::vector<std::string>{"dbus-run-session", "--config-file", config, "--", "/bin/sh", "-c",
                               script, "keyring", dir_.path()},
      "READY", std::chrono::seconds(30));
  const std::string out = session_->output();
  const auto shell = printed(out, "SHELL");
  // The group is asked for through the shell's own pid. It stays -1 when the line is absent or the
  // shell has already gone, and ready_ is then false.
  if (shell) group_ = ::getpgid(std::stoi(*shell));
  address_ = printed(out, "ADDRESS").value_or("");
  ready_ = session_->ready() && !address_.empty() && group_ > 0;
  if (ready_ && kind != Kind::noService) {
    std::string aliasOut;
    // The default collection must answer before the test begins.
    run("gdbus call --session --dest org.freedesktop.secrets --object-path "
        "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.ReadAlias default",
        "", &aliasOut);
    // The script's waiting loops give up after 100 tries and go on to READY regardless, so READY
    // alone does not prove that the collection is there.
    ready_ = aliasOut.find("collection/login") != std::string::npos;
  }
}

PrivateKeyring::~PrivateKeyring() {
  // A negative pid signals a whole group. Without the check, a group_ of -1 would turn into pid 1,
  // and 0 would mean the test's own group.
  if (group_ > 0) ::kill(-group_, SIGKILL);
  session_.reset();
}

std::string PrivateKeyring::log() const {
  std::ifstream keyringLog(dir_.path() + "/keyring.log");
  // The extra parentheses keep this from being parsed as a function declaration. A keyring.log
  // that does not exist, as with noService, gives empty text.
  std::string text((std::istreambuf_iterator<char>(keyringLog)), std::istreambuf_iterator<char>());
  return (session_ ? session_->output() : std::string()) + text;
}

std::vector<std::pair<std::string, std::string>> PrivateKeyring::env() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address_},
          {"HOME", dir_.path() + "/home"},
          {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
          {"XDG_DATA_HOME", dir_.path() + "/data"}};
}

void PrivateKeyring::enter() const {
  for (const auto& [name, value] : env()) ::setenv(name.c_str(), value.c_str(), 1);
}

int PrivateKeyring::run(const std::string& script, const std::string& input,
                        std::string* out) const {
  ProgramSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  spec.input = input;
  spec.env = env();
  spec.limit = std::chrono::seconds(20);
  const ProgramRun result = runProgram(spec);
  if (out) *out = result.out;
  return result.status;
}

std::optional<std::string> PrivateKeyring::lookup(const std::string& serialNumber) const {
  std::string out;
  const int status = run(std::string("secret-tool lookup xdg:schema ") + kSchema +
                             " serial-number '" + serialNumber + "'",
                         "", &out);
  // secret-tool ends with a non-zero status when no entry matches, so "not found" and a failed run
  // both give nullopt.
  if (status != 0) return std::nullopt;
  return out;
}

// The password goes in through standard input, which secret-tool reads when it is not on a
// terminal.
bool PrivateKeyring::store(const std::string& serialNumber, const std::string& password) const {
  return run(std::string("secret-tool store --label='a test entry' xdg:schema ") + kSchema +
                 " serial-number '" + serialNumber + "'",
             password, nullptr) == 0;
}

}  // namespace testing_support
