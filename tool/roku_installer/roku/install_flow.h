// The install of a channel on one player, the same for both front ends: get
// the package, send it with the player's console read meanwhile, start the
// channel, remember the player.
//
// What happens is told as events, step by step: a step starts, its bytes
// move (the download, the upload), it ends well or not with a short note.
// The terminal prints them as lines, the page keeps them as steps. The
// package's bytes stay inside the flow: a front end names where they come
// from (a PackageSource) and never holds them.
//
// The steps and their notes:
//   package  ends with "NAME (TAG)" (for example "channel.zip (your file)"),
//            followed by ". " and the package's note when it has one (a zip
//            taken out of its folder), which is also told on its own
//            (`packageNote`);
//   send     ends with the player's answer (InstallResult::message()),
//            failed when the install did not succeed;
//   launch   only when asked for and the install succeeded; ends well with
//            no note, or failed with "Open VelvetCast from the end of the
//            Roku's home screen." (the channel is installed all the same).
// The player is remembered (remembered_players.h) after a successful install.
//
// Between the package and the password the flow compares the player's copy
// with the package (versions/channel_version.h): it reads /query/apps, the
// package's manifest and, when the player holds no copy, whether the
// remembered players name its serial number. The verdict is told once
// (`versions`). When it asks a question (the same version again, an older
// one over a newer) the request's `confirm` answers it; no ends the flow
// with nothing sent (`declined`). A player whose channels cannot be read
// gives the verdict `unknown`, and the install goes on as before.
//
// The password is checked before any byte of the package goes out
// (RokuClient::checkPassword). A refused one is told (`passwordRefused`, with
// the sentence) and asked for again while `passwordTries` allow; the last
// refusal is the failure passwordRefused(). The upload keeps its own handling
// of a 401.
//
// With `useKeyring`, passwords are remembered per player in the system's
// keyring (platform/keyring.h), keyed by the serial number the player gives
// in its device information. One remembered for this player is tried first,
// told with "Using the password remembered for NAME." (`rememberedPassword`);
// refused, it is removed from the keyring, the refusal is told and the
// password is asked for as without a keyring (its try not counted). After a
// successful install with a password that was asked for, `offerToRemember`
// decides whether the keyring keeps it; it is asked only when a keyring is
// there. No keyring, or a player that names no serial number: none of this
// happens, and nothing is told.
//
// Failures: whatever the package source, the password callback or the
// upload raise (RokuException, DownloadUnreachable, the platform's failures)
// propagate unchanged, after the step that was running was started and not
// ended; a refused install is no failure but a result. A failed launch and a
// failure to remember the player are not failures of the install.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/secret.h"
#include "platform/task.h"
#include "roku/player/install_result.h"
#include "roku/package/release_download.h"
#include "roku/transfer_progress.h"
#include "roku/versions/channel_version.h"

namespace roku {

class RokuClient;

enum class InstallStep { package, send, launch };

// Where an install gets its channel package; `progress` follows the bytes
// as they come, when the source moves any.
using PackageSource = std::function<platform::Task<ChannelPackage>(TransferProgress progress)>;

// The newest release from the feed (downloadLatest()).
PackageSource releasePackage();

struct InstallEvents {
  std::function<void(InstallStep)> started;
  std::function<void(InstallStep, std::uint64_t done, std::optional<std::uint64_t> total)> moved;
  std::function<void(InstallStep, bool ok, const std::optional<std::string>& note)> ended;
  // The package's note (ChannelPackage::note), once the package is at hand.
  std::function<void(const std::string& sentence)> packageNote;
  // The player's copy against the package, once the package is at hand.
  std::function<void(const VersionVerdict&)> versions;
  // A password the installer refused, with the sentence that says so; the
  // password is asked for again after it.
  std::function<void(const std::string& sentence)> passwordRefused;
  // A password remembered for the player is tried, with the sentence that
  // says so.
  std::function<void(const std::string& sentence)> rememberedPassword;
};

struct InstallRequest {
  PackageSource package;
  // The developer password, asked for once the package is at hand (a
  // terminal asks the user then; the page has it already).
  // It is asked again after a refusal, up to `passwordTries` in all.
  std::function<platform::Task<platform::Secret>()> password;
  bool launch = true;
  int passwordTries = 1;
  // The answer to the verdict's question (whether to install all the same);
  // unset: yes, as for a front end whose user chose before the flow began.
  std::function<platform::Task<bool>(const VersionVerdict&)> confirm;
  // The keyring's part (see the top of this file); off: it is not touched.
  bool useKeyring = false;
  // Whether a password remembered for the player is tried first (off: the
  // user chose to type another one, which may then replace it).
  bool tryRemembered = true;
  // Whether to keep the password that was asked for, for the player of this
  // name; unset: no.
  std::function<platform::Task<bool>(const std::string& playerName)> offerToRemember{};
};

struct InstallReport {
  // The player's answer to the upload, with its console lines on a refusal.
  InstallResult result;
  // The channel was started (only ever with `launch` and a success).
  bool launched = false;
  // The user said no to the verdict's question: nothing was sent, and
  // `result` means nothing.
  bool declined = false;
  VersionVerdict versions;
  // The keyring now holds the password for this player (kept after this
  // install, or remembered and used).
  bool passwordRemembered = false;
};

// What a front end shows before it asks for a password: whether the
// keyring can keep one for this player (there is a keyring and the player
// names its serial number), and the sentence "Using the password remembered
// for NAME." when it holds one. Never fails.
struct PasswordMemory {
  bool keyring = false;
  std::optional<std::string> remembered{};
};
platform::Task<PasswordMemory> passwordMemory(RokuClient& client);

// Runs the install on `client`'s player. Unset events are skipped.
platform::Task<InstallReport> installChannel(RokuClient& client, InstallRequest request,
                                             InstallEvents events);

}  // namespace roku
