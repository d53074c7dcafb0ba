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
//
// Several players (the answer "all" or "1,3" to the choice, --ip given more
// than once or as a list) are installed one after another, in list order,
// with one package for all (SharedPackage: one download, one check). Each
// line and question of a player's part begins with its name ("Bedroom: "),
// but for the password's question, which names the player itself
// (Passwords); its developer-mode step, password and version question are
// its own; a
// failure on the way ends that player's part with the failure's sentence and
// next step among its lines (standard output, since the run goes on), not
// the run. Then the next step when any player took the channel, and the
// summary, one line per player (several_players.h). Status 1 when any player
// did not end installed or identical (a player left as it was included).
//
// With --json, standard output holds only the JSON document of
// several_players.h, written at the end (also after a failure that ends the
// run, and with one player); every line and question goes to standard error
// instead, there is no progress line and no pause before the end. With one
// player the status is as without it.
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
#include "roku/package/shared_package.h"
#include "roku/finding/remembered_players.h"
#include "roku/player/roku_client.h"
#include "roku/player/roku_device.h"
#include "roku/roku_exception.h"
#include "roku_installer/modes.h"
#include "roku_installer/progress_line.h"
#include "roku_installer/several_players.h"
#include "roku_installer/terminal_text.h"

namespace cli {
namespace {

namespace terminal = platform::terminal;

// With --json the dialogue speaks on standard error, keeping standard output
// for the document. Set once, before the first line.
bool linesToErr = false;

void write(std::string_view text) {
  if (linesToErr) {
    terminal::err(text);
  } else {
    terminal::out(text);
  }
}

ProgressLine& progressLine() {
  static ProgressLine progress(terminal::stdoutIsTerminal() && !linesToErr);
  return progress;
}

void line(std::string_view text) {
  progressLine().clear();
  std::string out(text);
  out.push_back('\n');
  write(out);
}

void pauseToClose() {
  if (!linesToErr) waitToClose();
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
  write(std::string(prompt) + " ");
  const std::string answer = terminal::readLine().value_or("");
  return std::string(trimmed(answer));
}

// ask() for a secret: read with the echo off (the line feed the user typed
// is then written by hand), and no copy of it left behind but the one given.
platform::Secret askSecret(std::string_view prompt) {
  progressLine().clear();
  write(std::string(prompt) + " ");
  (void)terminal::setEcho(false);
  std::optional<std::string> read = terminal::readLine();
  (void)terminal::setEcho(true);
  write("\n");
  std::string answer;
  platform::WipeOnExit wipeAnswer(answer);
  if (read) answer = std::move(*read);
  if (read) platform::wipe(*read);
  return platform::Secret(std::string(trimmed(answer)));
}


bool isYes(std::string_view answer) {
  return !answer.empty() && (answer.front() == 'y' || answer.front() == 'Y');
}

// One player's part of the dialogue: its lines and questions, each line begun
// by `prefix` ("Bedroom: ") when several players are installed, by nothing
// when one is.
struct Voice {
  std::string prefix;

  std::string prefixed(std::string_view text) const {
    return prefix.empty() ? std::string(text) : prefixedLines(text, prefix);
  }
  void say(std::string_view text) const { line(prefixed(text)); }
  std::string question(std::string_view prompt) const { return ask(prefixed(prompt)); }
};

// A player known by its address alone.
roku::RokuDevice atAddress(std::string host) {
  roku::RokuDevice player;
  player.host = std::move(host);
  return player;
}

// The players to install on, as the list shows them. A player given by one
// --ip, or typed at the prompt, is its address alone (no name, no model), as
// ever; several given by --ip are asked who they are, all at once.
platform::Task<std::vector<roku::RokuDevice>> choosePlayers(const Arguments& args) {
  std::vector<std::string> given = addresses(args);
  if (given.size() == 1) co_return std::vector<roku::RokuDevice>{atAddress(given.front())};
  if (given.size() > 1) {
    // Awaited by name: see platform/task.h.
    auto labelling = roku::labelHosts(std::move(given));
    co_return co_await std::move(labelling);
  }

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
    std::string typed = ask("Roku address (for example 192.168.1.40):");
    co_return std::vector<roku::RokuDevice>{atAddress(std::move(typed))};
  }
  if (devices.size() == 1) {
    line("Found " + terminalSafe(devices.front().labelWithSystem()));
    co_return devices;
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    line("  " + std::to_string(i + 1) + ". " + terminalSafe(devices[i].label()));
  }
  const std::string answer = ask("Which one? (number, several like 1,3, or all)");
  std::vector<roku::RokuDevice> chosen;
  for (const std::size_t i : chosenPlayers(answer, devices.size())) chosen.push_back(devices[i]);
  co_return chosen;
}

platform::Task<void> ensureInstallerOn(roku::RokuClient& client, const Voice& voice) {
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

  voice.say("\nThe Roku's installer is not on, which means developer mode is off.");
  if (isYes(voice.question("Open the Developer Settings screen on the TV for me? (y/n)"))) {
    bool opened = true;
    try {
      co_await client.openDeveloperSettings();
    } catch (...) {
      opened = false;
    }
    voice.say(opened ? "Done. If the screen did not appear, do it by hand: on the remote press"
                     : "The Roku did not accept that. Do it by hand: on the remote press");
  } else {
    voice.say("On the remote press");
  }
  voice.say("  Home 3 times, Up 2 times, then Right, Left, Right, Left, Right.");
  voice.say("Then on the TV: choose \"Enable installer and restart\", accept the licence,");
  voice.say("choose a password (remember it) and let the Roku restart.");
  (void)voice.question("\nWhen the Roku is back, press Enter.");

  const bool upNow = co_await client.installerUp();
  if (!upNow) {
    throw roku::RokuException(
        "The Roku's installer still does not answer. Check that developer mode is on and try "
        "again.");
  }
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


platform::Secret copyOf(const platform::Secret& secret) {
  return platform::Secret(std::string(secret.view()));
}

// Every developer password of the run comes from here, each try on each
// player: the one the command line gives (--password, or --password-file's
// first line), else the one the user types.
//   One player: the given password first, then "Developer password you chose
//   on the TV:" for each further try, as ever.
//   Several players: the given password is each player's first try. Without
//   one, the first try asks "Developer password of Bedroom:", or, once a
//   player's installer took a password, "Developer password of Bedroom (Enter
//   for the same as Living Room):", where Enter (the empty answer) gives that
//   player's password. A try after a refusal asks "Developer password of
//   Bedroom:".
class Passwords {
 public:
  Passwords(std::optional<platform::Secret> given, bool several)
      : given_(std::move(given)), several_(several) {}

  // The password for try `attempt` (from 1) on the player called `player`.
  platform::Task<platform::Secret> next(std::string player, int attempt) {
    if (!several_) {
      if (given_) {
        platform::Secret first(std::move(*given_));
        given_.reset();
        co_return first;
      }
      co_return askSecret("Developer password you chose on the TV:");
    }
    platform::Secret password;
    if (attempt == 1 && given_) {
      password = copyOf(*given_);
    } else if (attempt == 1 && taken_) {
      password = askSecret("Developer password of " + player + " (Enter for the same as " +
                           taken_->player + "):");
      if (password.empty()) password = copyOf(taken_->password);
    } else {
      password = askSecret("Developer password of " + player + ":");
    }
    handed_ = Handed{std::move(player), copyOf(password)};
    co_return password;
  }

  // The installer of `player` took the password handed to it last.
  void taken(const std::string& player) {
    if (handed_ && handed_->player == player) taken_ = std::move(handed_);
    handed_.reset();
  }

 private:
  struct Handed {
    std::string player;
    platform::Secret password;
  };

  std::optional<platform::Secret> given_;
  bool several_;
  std::optional<Handed> handed_;
  std::optional<Handed> taken_;
};

// The verdict's question; no unless the answer begins with y.
platform::Task<bool> confirm(Voice voice, std::string question) {
  co_return isYes(voice.question(question));
}

// Whether the keyring keeps the password just typed; yes unless the answer
// begins with n (Enter, or no input at all, says yes).
platform::Task<bool> offerToRemember(Voice voice) {
  const std::string answer = voice.question("Remember this password on this computer? (Y/n)");
  co_return answer.empty() || (answer.front() != 'n' && answer.front() != 'N');
}

// The install's events as the terminal's lines: the download's line and
// progress, the package named as the upload starts, the player's answer, the
// launch. `downloadLine`: the download is said as its step starts (one
// player; with several, the shared package says it as it really begins).
roku::InstallEvents installLines(const std::optional<std::string>& zip, const Voice& voice,
                                 bool downloadLine) {
  // What the package is called in "Installing ... ": the path as typed, or
  // the release's name and tag once the download has ended.
  auto shown = std::make_shared<std::string>(zip.value_or(""));
  roku::InstallEvents events;
  events.started = [zip, shown, voice, downloadLine](roku::InstallStep step) {
    if (step == roku::InstallStep::package && !zip && downloadLine) {
      voice.say("Downloading the newest VelvetCast channel...");
    } else if (step == roku::InstallStep::send) {
      voice.say("Installing " + *shown + " ...");
    }
  };
  events.moved = [downloading = progressLine().follow(voice.prefix + "Downloading the channel"),
                  sending = progressLine().follow(voice.prefix + "Sending to the Roku"),
                  voice](roku::InstallStep step, std::uint64_t done,
                         std::optional<std::uint64_t> total) {
    // The last byte is out: what remains is the player's own work, which
    // can take seconds; a percentage would seem stuck.
    if (step == roku::InstallStep::send && total && done >= *total) {
      progressLine().show(voice.prefix + (platform::terminal::charsetIsUtf8()
                                              ? "The Roku is installing the channel\u2026"
                                              : "The Roku is installing the channel..."));
      return;
    }
    const auto& follow = step == roku::InstallStep::package ? downloading : sending;
    if (follow) follow(done, total);
  };
  events.versions = [voice](const roku::VersionVerdict& verdict) {
    if (verdict.sentence) voice.say(terminalSafe(*verdict.sentence));
  };
  events.passwordRefused = [voice](const std::string& sentence) { voice.say(sentence); };
  // The player's name is in it; with several players it is prefixed all
  // the same, as every line of a player's part.
  events.rememberedPassword = [voice](const std::string& sentence) {
    voice.say(terminalSafe(sentence));
  };
  // The note names a folder from inside the zip.
  events.packageNote = [voice](const std::string& sentence) { voice.say(terminalSafe(sentence)); };
  events.ended = [zip, shown, voice](roku::InstallStep step, bool ok,
                                     const std::optional<std::string>& note) {
    switch (step) {
      case roku::InstallStep::package:
        if (!zip && note) *shown = terminalSafe(*note);
        break;
      case roku::InstallStep::send:
        // A refusal is told after the install, with its heading and next
        // step (refusalLines).
        if (ok && note) voice.say(terminalSafe(*note));
        break;
      case roku::InstallStep::launch:
        voice.say(ok ? "VelvetCast is starting on the Roku." : note.value_or(""));
        break;
    }
  };
  return events;
}

// The player's refusal as the page words it: the heading over the player's
// own line, then what the user can do (before the lines it may speak of).
void refusalLines(const roku::InstallResult& result, const Voice& voice) {
  if (auto heading = roku::refusalHeading(result)) {
    voice.say(*heading);
    if (auto own = roku::refusalLine(result)) voice.say(terminalSafe(*own));
  } else {
    voice.say(terminalSafe(result.message()));
  }
  const bool linesShown = !result.details().empty();
  if (auto step = roku::nextStep(roku::failureKind(result), linesShown)) voice.say(*step);
}

// What the run did, for the document of --json.
struct Record {
  std::optional<PackageFacts> package;
  std::vector<PlayerEnd> players;
};

// What one run goes by, from its command line, and what it did.
struct Session {
  const Arguments& args;
  std::optional<std::string> zip;
  bool launch;
  bool json;
  // Whether several players are installed; known once they are chosen.
  bool several = false;
  // Whether --password or --password-file gave the password.
  bool passwordGiven = false;
  std::optional<Passwords> passwords;
  Record record;
};

// Runs `source` and notes the package's name for the document; with
// `downloadLine`, says the download as it begins.
platform::Task<roku::ChannelPackage> notedPackage(roku::PackageSource source, Record* record,
                                                  bool downloadLine,
                                                  roku::TransferProgress progress) {
  if (downloadLine) line("Downloading the newest VelvetCast channel...");
  // Awaited by name: see platform/task.h.
  auto fetching = source(std::move(progress));
  roku::ChannelPackage package = co_await std::move(fetching);
  if (!record->package) record->package = PackageFacts{package.name, std::nullopt};
  co_return package;
}

// Where the package comes from: the --zip file or folder, else the newest
// release. `sharedByMany`: several players take it (SharedPackage runs this
// source once, and the download is said here, once, without a player's name).
roku::PackageSource packageSource(Session& session, bool sharedByMany) {
  roku::PackageSource source =
      // A folder's packing is told as it starts, before the package check
      // speaks; the sentence holds the folder's path as given.
      session.zip ? roku::localPackage(*session.zip,
                                       [](const std::string& sentence) {
                                         line(terminalSafe(sentence));
                                       })
                  : roku::releasePackage();
  const bool downloadLine = sharedByMany && !session.zip;
  return [source = std::move(source), record = &session.record,
          downloadLine](roku::TransferProgress progress) {
    return notedPackage(source, record, downloadLine, std::move(progress));
  };
}

// A player's record before its install: failed until it ends otherwise.
PlayerEnd underWay(const roku::RokuDevice& player) {
  PlayerEnd end;
  end.host = player.host;
  end.label = player.label();
  end.outcome = PlayerOutcome::failed;
  return end;
}

PlayerOutcome outcomeOf(const roku::InstallResult& result) {
  switch (result.outcome()) {
    case roku::InstallOutcome::installed:
      return PlayerOutcome::installed;
    case roku::InstallOutcome::identical:
      return PlayerOutcome::identical;
    case roku::InstallOutcome::failed:
      return PlayerOutcome::refused;
    case roku::InstallOutcome::unknown:
      return PlayerOutcome::failed;
  }
  return PlayerOutcome::failed;
}

// One player's install, from its developer-mode step to its end, told by
// `voice` and noted in record.players[index]. `name` is how questions name
// the player. Failures propagate (the player's outcome stays failed).
platform::Task<void> installOn(Session& session, const roku::RokuDevice& player,
                               const Voice& voice, const std::string& name,
                               roku::PackageSource source, std::size_t index) {
  roku::RokuClient client(player.host);
  struct Close {
    roku::RokuClient& client;
    ~Close() { client.close(); }
  } close{client};

  co_await ensureInstallerOn(client, voice);
  if (session.json) {
    // Asked of a player known to answer, so that one that does not costs
    // no second wait.
    // Awaited by name: see platform/task.h.
    auto identifying = client.identify();
    const auto identity = co_await std::move(identifying);
    if (identity) session.record.players[index].serial = identity->serialNumber;
  }

  Passwords& passwords = *session.passwords;
  roku::InstallRequest request{
      std::move(source),
      [&passwords, name, tries = std::make_shared<int>(0)] {
        return passwords.next(name, ++*tries);
      },
      session.launch,
      /*passwordTries=*/3,
      [voice](const roku::VersionVerdict& verdict) {
        return confirm(voice, verdict.question.value_or(""));
      }};
  // A password given on the command line is the one meant: the keyring is
  // neither read nor offered it.
  request.useKeyring = !session.passwordGiven;
  request.offerToRemember = [voice](const std::string&) { return offerToRemember(voice); };
  // With several players the shared package says its download itself, once.
  roku::InstallEvents events = installLines(session.zip, voice, /*downloadLine=*/!session.several);
  events.started = [told = std::move(events.started), &passwords, name](roku::InstallStep step) {
    // The password checked out: the one the next player may take again.
    if (step == roku::InstallStep::send) passwords.taken(name);
    told(step);
  };
  events.versions = [told = std::move(events.versions),
                     record = &session.record](const roku::VersionVerdict& verdict) {
    if (verdict.package && record->package && !record->package->version) {
      record->package->version = verdict.package->text();
    }
    told(verdict);
  };
  // Awaited by name: see platform/task.h.
  auto installing = roku::installChannel(client, std::move(request), std::move(events));
  const roku::InstallReport report = co_await std::move(installing);

  PlayerEnd& end = session.record.players[index];
  if (report.declined) {
    voice.say("Nothing to do.");
    end.outcome = PlayerOutcome::skipped;
    end.message = report.versions.sentence.value_or("Nothing to do.");
    co_return;
  }
  const roku::InstallResult& result = report.result;
  if (!result.succeeded()) refusalLines(result, voice);
  if (!result.details().empty()) {
    voice.say("\nWhat the Roku printed:\n" +
              terminalSafe(result.details(), /*keepLineFeeds=*/true));
  }
  end.outcome = outcomeOf(result);
  end.message = result.message();
  end.details = result.details();
}

// The step itself, not a file to look it up in: the guide is elsewhere for
// each way the program came (the package, one Windows file, a source tree).
constexpr std::string_view kDone =
    "\nDone. Next: open VelvetCast on the Roku and connect your provider (choose to sign in, "
    "then sign in with your provider account).";

// One player, as ever: its install, then the closing line on a success.
platform::Task<int> installOne(Session& session, roku::RokuDevice player) {
  if (player.host.empty()) throw roku::RokuException("No address given.");
  session.record.players.push_back(underWay(player));
  // installOn holds these by reference until it ends.
  const Voice voice;
  const std::string name = terminalSafe(player.label());
  // Awaited by name: see platform/task.h.
  auto installing =
      installOn(session, player, voice, name, packageSource(session, /*sharedByMany=*/false), 0);
  co_await std::move(installing);

  const PlayerOutcome outcome = session.record.players.front().outcome;
  if (outcome == PlayerOutcome::skipped) {
    pauseToClose();
    co_return 0;
  }
  if (!succeeded(outcome)) {
    pauseToClose();
    co_return 1;
  }
  line(kDone);
  pauseToClose();
  co_return 0;
}

// Several players, one after another in list order, each with its own lines;
// a failure ends only its player's part. Then the closing line when any
// player took the channel, and the summary.
platform::Task<int> installEach(Session& session, std::vector<roku::RokuDevice> players) {
  std::vector<std::string> names = linePrefixes(players);
  for (std::string& name : names) name = terminalSafe(name);
  roku::SharedPackage package(packageSource(session, /*sharedByMany=*/true));
  session.record.players.reserve(players.size());

  for (std::size_t i = 0; i < players.size(); ++i) {
    session.record.players.push_back(underWay(players[i]));
    const Voice voice{names[i] + ": "};
    std::optional<std::string> failure;
    try {
      // Awaited by name: see platform/task.h.
      auto installing = installOn(session, players[i], voice, names[i], package.source(), i);
      co_await std::move(installing);
    } catch (const std::exception& e) {
      failure = roku::failureSentence(e, roku::FrontEnd::terminal,
                                      [](std::string_view text) { return terminalSafe(text); });
      // A programming error is not for a player's lines.
      if (!failure) throw;
      const std::optional<std::string> step = roku::nextStep(roku::failureKind(e));
      voice.say(*failure + (step ? "\n" + *step : ""));
    }
    if (failure) session.record.players[i].message = *failure;
  }

  const auto& ends = session.record.players;
  const bool anyTook = std::any_of(ends.begin(), ends.end(), [](const PlayerEnd& end) {
    return succeeded(end.outcome);
  });
  const bool allTook = std::all_of(ends.begin(), ends.end(), [](const PlayerEnd& end) {
    return succeeded(end.outcome);
  });
  if (anyTook) line(kDone);
  line("");
  for (const PlayerEnd& end : ends) line(terminalSafe(summaryLine(end)));
  pauseToClose();
  co_return allTook ? 0 : 1;
}

// The dialogue from the greeting to the end: the players, then the install
// on one or on each. Failures other than those a player's part catches (the
// key presses, the launch, each of several players) propagate to
// runTerminalMode.
platform::Task<int> dialogue(Session& session) {
  line("VelvetCast Roku installer\n");
  // Read first: a file that cannot be used is told before anything is done.
  std::optional<platform::Secret> given = givenPassword(session.args);
  session.passwordGiven = given.has_value();

  // Awaited by name: see platform/task.h.
  auto choosing = choosePlayers(session.args);
  std::vector<roku::RokuDevice> players = co_await std::move(choosing);
  session.several = players.size() > 1;
  session.passwords.emplace(std::move(given), session.several);
  if (players.size() == 1) {
    // Awaited by name: see platform/task.h.
    auto one = installOne(session, std::move(players.front()));
    co_return co_await std::move(one);
  }
  // Awaited by name: see platform/task.h.
  auto each = installEach(session, std::move(players));
  co_return co_await std::move(each);
}

void report(std::string_view text) {
  progressLine().clear();
  terminal::err(std::string(text) + "\n");
  pauseToClose();
}

}  // namespace

int runTerminalMode(const Arguments& args) {
  linesToErr = hasFlag(args, "--json");
  Session session{.args = args,
                  .zip = arg(args, "--zip"),
                  .launch = !hasFlag(args, "--no-launch"),
                  .json = linesToErr,
                  .several = false,
                  .passwordGiven = false,
                  .passwords = std::nullopt,
                  .record = {}};
  int status = 1;
  try {
    status = platform::run(dialogue(session));
  } catch (const std::exception& e) {
    const std::optional<std::string> sentence =
        roku::failureSentence(e, roku::FrontEnd::terminal, [](std::string_view text) {
          return terminalSafe(text);
        });
    // A programming error is not for this report.
    if (!sentence) throw;
    const std::optional<std::string> step = roku::nextStep(roku::failureKind(e));
    if (!session.record.players.empty()) session.record.players.back().message = *sentence;
    report("\n" + *sentence + (step ? "\n" + *step : ""));
  }
  if (session.json) {
    terminal::out(jsonDocument(session.record.package, session.record.players));
  }
  return status;
}

}  // namespace cli
