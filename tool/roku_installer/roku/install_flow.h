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
//   package  ends with "NAME (TAG)" (for example "channel.zip (your file)");
//   send     ends with the player's answer (InstallResult::message()),
//            failed when the install did not succeed;
//   launch   only when asked for and the install succeeded; ends well with
//            no note, or failed with "Open VelvetCast from the end of the
//            Roku's home screen." (the channel is installed all the same).
// The player is remembered (remembered_players.h) after a successful install.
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
};

struct InstallRequest {
  PackageSource package;
  // The developer password, asked for once the package is at hand (a
  // terminal asks the user then; the page has it already).
  std::function<platform::Task<platform::Secret>()> password;
  bool launch = true;
};

struct InstallReport {
  // The player's answer to the upload, with its console lines on a refusal.
  InstallResult result;
  // The channel was started (only ever with `launch` and a success).
  bool launched = false;
};

// Runs the install on `client`'s player. Unset events are skipped.
platform::Task<InstallReport> installChannel(RokuClient& client, InstallRequest request,
                                             InstallEvents events);

}  // namespace roku
