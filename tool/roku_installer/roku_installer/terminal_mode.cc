// Terminal mode: the whole install as a question-and-answer dialogue.
//
// Progress lines and prompts go to standard output; the one failure report of
// a run goes to standard error, worded by roku::failureSentence as the page
// words it and followed by roku::nextStep's line when its kind has one. A
// refused install goes to standard output as the page shows it: "The Roku
// refused the channel file.", the player's own line, the next step, then the
// console lines. Prompts are blocking reads: nothing else runs on the event loop
// while one waits. Every text that came from the network (labels, installer
// messages, console lines, failure descriptions) passes through terminalSafe()
// on its way out. On a terminal the download and the upload show a progress
// line, erased before the next text is written.
//
// The install flow's version verdict is one line, and its question (the same
// version again, an older one over a newer) a (y/N) prompt whose no ends the
// run with "Nothing to do." and status 0. A refused password is said and
// asked for again, three tries in all, the first being --password (or the
// first line of --password-file's file, which only its owner may read) when
// given. Without either, a password remembered in the system's keyring for
// the player is used, said in a line; one typed is offered to the keyring
// after a successful install, (Y/n), when there is a keyring.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/secret.h"
#include "platform/terminal.h"
#include "roku/sentences/failure_sentence.h"
#include "roku/sentences/next_step.h"
#include "roku/finding/device_probe.h"
#include "roku/finding/find_hosts.h"
#include "roku/player/install_result.h"
#include "roku/install_flow.h"
#include "roku/package/local_package.h"
#include "roku/finding/remembered_players.h"
#include "roku/player/roku_client.h"
#include "roku/player/roku_device.h"
#include "roku/roku_exception.h"
#include "roku_installer/modes.h"
#include "roku_installer/progress_line.h"
#include "roku_installer/terminal_text.h"

namespace cli {
namespace {

namespace terminal = platform::terminal;

ProgressLine& progressLine() {
  static ProgressLine progress(terminal::stdoutIsTerminal());
  return progress;
}

void line(std::string_view text) {
  progressLine().clear();
  std::string out(text);
  out.push_back('\n');
  terminal::out(out);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Writes the prompt and a space, reads one line (the empty text at end of
// input) and gives it trimmed.
std::string ask(std::string_view prompt) {
  progressLine().clear();
  terminal::out(std::string(prompt) + " ");
  const std::string answer = terminal::readLine().value_or("");
  return std::string(trimmed(answer));
}

// ask() for a secret: read with the echo off (the line feed the user typed
// is then written by hand), and no copy of it left behind but the one given.
platform::Secret askSecret(std::string_view prompt) {
  progressLine().clear();
  terminal::out(std::string(prompt) + " ");
  (void)terminal::setEcho(false);
  std::optional<std::string> read = terminal::readLine();
  (void)terminal::setEcho(true);
  terminal::out("\n");
  std::string answer;
  platform::WipeOnExit wipeAnswer(answer);
  if (read) answer = std::move(*read);
  if (read) platform::wipe(*read);
  return platform::Secret(std::string(trimmed(answer)));
}

// The 0-based index that the answer to "Which one?" picks among `count`
// devices: a whole decimal number with an optional sign counts from 1 and is
// held within the list; anything else picks the first.
std::size_t chosenIndex(std::string_view answer, std::size_t count) {
  std::string_view digits = answer;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!whole || negative) return 0;
  // Saturate: any number above the count picks the last device.
  std::size_t n = 0;
  for (const char c : digits) {
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > count) return count - 1;
  }
  return n == 0 ? 0 : n - 1;
}

bool isYes(std::string_view answer) {
  return !answer.empty() && (answer.front() == 'y' || answer.front() == 'Y');
}

platform::Task<std::string> chooseAddress(const Arguments& args) {
  if (auto ip = arg(args, "--ip")) co_return *ip;

  line("Looking for Rokus on your network...");
  // Awaited by name: see platform/task.h.
  roku::FindSettings settings;
  settings.waking = [](const std::string& name) { line("Waking " + terminalSafe(name) + "..."); };
  auto finding = roku::findHosts(
      [] {
        line("No Roku answered the search. Trying every address on this network (a few "
             "seconds)...");
      },
      std::move(settings));
  std::vector<std::string> hosts = co_await std::move(finding);
  // Awaited by name: see platform/task.h.
  auto labelling = roku::labelHosts(std::move(hosts));
  const std::vector<roku::RokuDevice> devices = co_await std::move(labelling);

  if (devices.empty()) {
    line("None found. On the Roku: Settings > Network > About shows its address.");
    co_return ask("Roku address (for example 192.168.1.40):");
  }
  if (devices.size() == 1) {
    line("Found " + terminalSafe(devices.front().labelWithSystem()));
    co_return devices.front().host;
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    line("  " + std::to_string(i + 1) + ". " + terminalSafe(devices[i].label()));
  }
  const std::string answer = ask("Which one? (number)");
  co_return devices[chosenIndex(answer, devices.size())].host;
}

platform::Task<void> ensureInstallerOn(roku::RokuClient& client) {
  // Awaited by name: see platform/task.h.
  auto probes = platform::both(client.deviceInfo(), client.installerUp());
  const auto answers = co_await std::move(probes);
  if (std::get<1>(answers)) co_return;
  // Developer mode is off only where a Roku answers: where nothing does, the
  // address is wrong (or the player is on another network), and the keys
  // would go nowhere.
  if (!std::get<0>(answers)) {
    throw roku::RokuException("Nothing answers at " + client.host() +
                              ". Check the address on the Roku (Settings > Network > About) and "
                              "that both are on the same network.");
  }

  line("\nThe Roku's installer is not on, which means developer mode is off.");
  if (isYes(ask("Open the Developer Settings screen on the TV for me? (y/n)"))) {
    bool opened = true;
    try {
      co_await client.openDeveloperSettings();
    } catch (...) {
      opened = false;
    }
    line(opened ? "Done. If the screen did not appear, do it by hand: on the remote press"
                : "The Roku did not accept that. Do it by hand: on the remote press");
  } else {
    line("On the remote press");
  }
  line("  Home 3 times, Up 2 times, then Right, Left, Right, Left, Right.");
  line("Then on the TV: choose \"Enable installer and restart\", accept the licence,");
  line("choose a password (remember it) and let the Roku restart.");
  (void)ask("\nWhen the Roku is back, press Enter.");

  const bool upNow = co_await client.installerUp();
  if (!upNow) {
    throw roku::RokuException(
        "The Roku's installer still does not answer. Check that developer mode is on and try "
        "again.");
  }
}

// The password given on the command line (or in its file) the first time,
// else the one the user types (again after a refusal).
platform::Task<platform::Secret> password(std::shared_ptr<std::optional<platform::Secret>> given) {
  if (*given) {
    platform::Secret first(std::move(**given));
    given->reset();
    co_return first;
  }
  co_return askSecret("Developer password you chose on the TV:");
}

// A password file holds the password on its first line (a line end, CR LF
// too, is not part of it) and nothing anyone else may read.
constexpr std::size_t kPasswordFileLimit = 4096;

platform::Secret passwordFromFile(const std::string& path) {
  const std::string shown = terminalSafe(path);
  std::string bytes;
  platform::WipeOnExit wipeBytes(bytes);
  try {
    bytes = platform::readOwnerOnlyFile(path, kPasswordFileLimit);
  } catch (const platform::FileSystemError& e) {
    if (std::string_view(e.what()) == platform::kReadableByOthers) {
      throw roku::RokuException("The password file " + shown +
                                " can be read by other users. Make it readable only by you "
                                "(chmod 600 " + shown + ") and try again.");
    }
    throw roku::RokuException("Could not read the password file " + shown + " (" + e.what() +
                              ").");
  }
  std::size_t end = bytes.find('\n');
  if (end == std::string::npos) end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\r') --end;
  if (end == 0) {
    throw roku::RokuException("The password file " + shown +
                              " has no password on its first line.");
  }
  bytes.resize(end);
  return platform::Secret(std::move(bytes));
}

// The password the command line gives, from --password-file or --password.
std::optional<platform::Secret> givenPassword(const Arguments& args) {
  std::optional<platform::Secret> given;
  if (auto file = arg(args, "--password-file")) {
    given = passwordFromFile(*file);
  } else if (auto typed = arg(args, "--password")) {
    given.emplace(std::move(*typed));
  }
  return given;
}

// The verdict's question; no unless the answer begins with y.
platform::Task<bool> confirm(std::string question) {
  co_return isYes(ask(question));
}

// Whether the keyring keeps the password just typed; yes unless the answer
// begins with n (Enter, or no input at all, says yes).
platform::Task<bool> offerToRemember() {
  const std::string answer = ask("Remember this password on this computer? (Y/n)");
  co_return answer.empty() || (answer.front() != 'n' && answer.front() != 'N');
}

// The install's events as the terminal's lines: the download's line and
// progress, the package named as the upload starts, the player's answer, the
// launch.
roku::InstallEvents installLines(const std::optional<std::string>& zip) {
  // What the package is called in "Installing ... ": the path as typed, or
  // the release's name and tag once the download has ended.
  auto shown = std::make_shared<std::string>(zip.value_or(""));
  roku::InstallEvents events;
  events.started = [zip, shown](roku::InstallStep step) {
    if (step == roku::InstallStep::package && !zip) {
      line("Downloading the newest VelvetCast channel...");
    } else if (step == roku::InstallStep::send) {
      line("Installing " + *shown + " ...");
    }
  };
  events.moved = [downloading = progressLine().follow("Downloading the channel"),
                  sending = progressLine().follow("Sending to the Roku")](
                     roku::InstallStep step, std::uint64_t done,
                     std::optional<std::uint64_t> total) {
    // The last byte is out: what remains is the player's own work, which
    // can take seconds; a percentage would seem stuck.
    if (step == roku::InstallStep::send && total && done >= *total) {
      progressLine().show(platform::terminal::charsetIsUtf8()
                              ? "The Roku is installing the channel\u2026"
                              : "The Roku is installing the channel...");
      return;
    }
    const auto& follow = step == roku::InstallStep::package ? downloading : sending;
    if (follow) follow(done, total);
  };
  events.versions = [](const roku::VersionVerdict& verdict) {
    if (verdict.sentence) line(terminalSafe(*verdict.sentence));
  };
  events.passwordRefused = [](const std::string& sentence) { line(sentence); };
  // The player's name is in it.
  events.rememberedPassword = [](const std::string& sentence) { line(terminalSafe(sentence)); };
  // The note names a folder from inside the zip.
  events.packageNote = [](const std::string& sentence) { line(terminalSafe(sentence)); };
  events.ended = [zip, shown](roku::InstallStep step, bool ok,
                              const std::optional<std::string>& note) {
    switch (step) {
      case roku::InstallStep::package:
        if (!zip && note) *shown = terminalSafe(*note);
        break;
      case roku::InstallStep::send:
        // A refusal is told after the install, with its heading and next
        // step (refusalLines).
        if (ok && note) line(terminalSafe(*note));
        break;
      case roku::InstallStep::launch:
        line(ok ? "VelvetCast is starting on the Roku." : note.value_or(""));
        break;
    }
  };
  return events;
}

// The player's refusal as the page words it: the heading over the player's
// own line, then what the user can do (before the lines it may speak of).
void refusalLines(const roku::InstallResult& result) {
  if (auto heading = roku::refusalHeading(result)) {
    line(*heading);
    if (auto own = roku::refusalLine(result)) line(terminalSafe(*own));
  } else {
    line(terminalSafe(result.message()));
  }
  const bool linesShown = !result.details().empty();
  if (auto step = roku::nextStep(roku::failureKind(result), linesShown)) line(*step);
}

// The dialogue from the greeting to the closing line: the address, the
// installer check, the package, the password, the install, the launch and
// remembering the player. Failures other than those of the key presses and
// the launch propagate to runTerminalMode.
platform::Task<int> dialogue(Arguments args) {
  line("VelvetCast Roku installer\n");
  // Read first: a file that cannot be used is told before anything is done.
  auto given = std::make_shared<std::optional<platform::Secret>>(givenPassword(args));

  const std::string address = co_await chooseAddress(args);
  if (address.empty()) throw roku::RokuException("No address given.");

  roku::RokuClient client(address);
  co_await ensureInstallerOn(client);

  const std::optional<std::string> zip = arg(args, "--zip");
  roku::InstallRequest request{
      // A folder's packing is told as it starts, before the package check
      // speaks; the sentence holds the folder's path as given.
      zip ? roku::localPackage(*zip, [](const std::string& sentence) { line(terminalSafe(sentence)); })
          : roku::releasePackage(),
      [given] { return password(given); },
      !hasFlag(args, "--no-launch"),
      /*passwordTries=*/3,
      [](const roku::VersionVerdict& verdict) { return confirm(verdict.question.value_or("")); }};
  // A password given on the command line is the one meant: the keyring is
  // neither read nor offered it.
  request.useKeyring = !given->has_value();
  request.offerToRemember = [](const std::string&) { return offerToRemember(); };
  // Awaited by name: see platform/task.h.
  auto installing = roku::installChannel(client, std::move(request), installLines(zip));
  const roku::InstallReport report = co_await std::move(installing);
  if (report.declined) {
    client.close();
    line("Nothing to do.");
    waitToClose();
    co_return 0;
  }
  if (!report.result.succeeded()) refusalLines(report.result);
  if (!report.result.details().empty()) {
    line("\nWhat the Roku printed:\n" +
         terminalSafe(report.result.details(), /*keepLineFeeds=*/true));
  }
  if (!report.result.succeeded()) {
    waitToClose();
    co_return 1;
  }
  client.close();
  // The step itself, not a file to look it up in: the guide is elsewhere for
  // each way the program came (the package, one Windows file, a source tree).
  line("\nDone. Next: open VelvetCast on the Roku and connect your provider (choose to sign in, "
       "then sign in with your provider account).");
  waitToClose();
  co_return 0;
}

void report(std::string_view text) {
  progressLine().clear();
  terminal::err(std::string(text) + "\n");
  waitToClose();
}

}  // namespace

int runTerminalMode(const Arguments& args) {
  try {
    return platform::run(dialogue(args));
  } catch (const std::exception& e) {
    const std::optional<std::string> sentence =
        roku::failureSentence(e, roku::FrontEnd::terminal, [](std::string_view text) {
          return terminalSafe(text);
        });
    // A programming error is not for this report.
    if (!sentence) throw;
    const std::optional<std::string> step = roku::nextStep(roku::failureKind(e));
    report("\n" + *sentence + (step ? "\n" + *step : ""));
  }
  return 1;
}

}  // namespace cli
