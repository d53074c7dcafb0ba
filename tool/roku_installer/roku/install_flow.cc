#include "roku/install_flow.h"

#include <utility>

#include "platform/keyring.h"
#include "roku/finding/remembered_players.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"
#include "roku/versions/player_versions.h"

namespace roku {
namespace {

// The events' callbacks, each skipped when unset.
struct Tell {
  const InstallEvents& events;

  void started(InstallStep step) const {
    if (events.started) events.started(step);
  }
  void ended(InstallStep step, bool ok, const std::optional<std::string>& note) const {
    if (events.ended) events.ended(step, ok, note);
  }
  TransferProgress movedBy(InstallStep step) const {
    if (!events.moved) return {};
    // The events outlive the flow's task, and so this callback.
    return [&moved = events.moved, step](std::uint64_t done, std::optional<std::uint64_t> total) {
      moved(step, done, total);
    };
  }
};

// The password asked for, and checked, until the installer takes it or the
// tries are used up.
platform::Task<platform::Secret> checkedPassword(RokuClient& client,
                                                 const InstallRequest& request,
                                                 const InstallEvents& events) {
  for (int attempt = 1;; ++attempt) {
    // Awaited by name: see platform/task.h.
    auto asking = request.password();
    platform::Secret password = co_await std::move(asking);
    // Awaited by name: see platform/task.h.
    auto checking = client.checkPassword(password.view());
    const auto check = co_await std::move(checking);
    if (check != RokuClient::PasswordCheck::refused) co_return password;
    if (attempt >= request.passwordTries) throw passwordRefused();
    if (events.passwordRefused) events.passwordRefused(passwordRefused().message());
  }
}

// The player as the keyring knows it: its serial number, and the name that
// the sentences and the entry's label give.
struct KeyringPlace {
  std::string serialNumber;
  std::string name;
};

std::string rememberedSentence(const KeyringPlace& place) {
  return "Using the password remembered for " + place.name + ".";
}

// None when there is no keyring, or the player names no serial number.
platform::Task<std::optional<KeyringPlace>> keyringPlace(RokuClient& client) {
  if (!co_await platform::keyring::availableNow()) co_return std::nullopt;
  std::optional<DeviceIdentity> identity;
  try {
    identity = co_await client.identify(std::chrono::seconds(2));
  } catch (const std::exception&) {
    // The install goes on without the keyring.
  }
  if (!identity || identity->serialNumber.empty()) co_return std::nullopt;
  const RokuDevice& device = identity->device;
  co_return KeyringPlace{identity->serialNumber,
                         device.name.empty() ? device.label() : device.name};
}

// The password the keyring holds for the player, when the player takes it.
// One it refuses (changed on the TV since) is removed and the refusal told.
platform::Task<std::optional<platform::Secret>> rememberedPassword(RokuClient& client,
                                                                   const KeyringPlace& place,
                                                                   const InstallEvents& events) {
  // Awaited by name: see platform/task.h.
  auto recalling = platform::keyring::recall(place.serialNumber);
  std::optional<platform::Secret> kept = co_await std::move(recalling);
  if (!kept) co_return std::nullopt;
  if (events.rememberedPassword) events.rememberedPassword(rememberedSentence(place));
  // Awaited by name: see platform/task.h.
  auto checking = client.checkPassword(kept->view());
  const auto check = co_await std::move(checking);
  if (check != RokuClient::PasswordCheck::refused) co_return kept;
  // Awaited by name: see platform/task.h.
  auto forgetting = platform::keyring::forget(place.serialNumber);
  (void)co_await std::move(forgetting);
  if (events.passwordRefused) events.passwordRefused(passwordRefused().message());
  co_return std::nullopt;
}

// Keeps the asked-for password when the front end's offer is taken.
platform::Task<bool> offerToKeep(const InstallRequest& request, const KeyringPlace& place,
                                 platform::Secret password) {
  if (!request.offerToRemember) co_return false;
  // Awaited by name: see platform/task.h.
  auto offering = request.offerToRemember(place.name);
  if (!co_await std::move(offering)) co_return false;
  // Awaited by name: see platform/task.h.
  auto keeping = platform::keyring::keep(
      place.serialNumber, platform::keyring::entryLabel(place.name, place.serialNumber),
      std::move(password));
  const bool kept = co_await std::move(keeping);
  co_return kept;
}

platform::Task<bool> launch(RokuClient& client) {
  try {
    co_await client.launchDev();
  } catch (...) {
    co_return false;
  }
  co_return true;
}

// The launch step's note: none when the channel started.
std::optional<std::string> launchNote(bool launched) {
  if (launched) return std::nullopt;
  return "Open VelvetCast from the end of the Roku's home screen.";
}

}  // namespace

PackageSource releasePackage() {
  return [](TransferProgress progress) {
    return downloadLatest(std::nullopt, nullptr, std::move(progress));
  };
}

platform::Task<PasswordMemory> passwordMemory(RokuClient& client) {
  PasswordMemory memory;
  const std::optional<KeyringPlace> place = co_await keyringPlace(client);
  if (!place) co_return memory;
  memory.keyring = true;
  // Awaited by name: see platform/task.h.
  auto recalling = platform::keyring::recall(place->serialNumber);
  // Only whether there is one: the password itself is wiped at once.
  if (co_await std::move(recalling)) memory.remembered = rememberedSentence(*place);
  co_return memory;
}

platform::Task<InstallReport> installChannel(RokuClient& client, InstallRequest request,
                                             InstallEvents events) {
  const Tell tell{events};

  tell.started(InstallStep::package);
  // Awaited by name: see platform/task.h.
  auto fetching = request.package(tell.movedBy(InstallStep::package));
  const ChannelPackage package = co_await std::move(fetching);
  tell.ended(InstallStep::package, true,
             package.name + " (" + package.tag + ")" + (package.note ? ". " + *package.note : ""));
  if (package.note && events.packageNote) events.packageNote(*package.note);

  // Awaited by name: see platform/task.h.
  auto comparing = readVersions(client, package.manifest);
  VersionVerdict versions = co_await std::move(comparing);
  if (events.versions) events.versions(versions);
  if (versions.question && request.confirm) {
    // Awaited by name: see platform/task.h.
    auto confirming = request.confirm(versions);
    if (!co_await std::move(confirming)) {
      co_return InstallReport{InstallResult::kUnknown, false, true, std::move(versions)};
    }
  }

  std::optional<KeyringPlace> place;
  if (request.useKeyring) place = co_await keyringPlace(client);
  // Wiped when the flow ends, whichever way.
  platform::Secret password;
  bool remembered = false;
  if (place && request.tryRemembered) {
    // Awaited by name: see platform/task.h.
    auto recalling = rememberedPassword(client, *place, events);
    std::optional<platform::Secret> kept = co_await std::move(recalling);
    remembered = kept.has_value();
    if (kept) password = std::move(*kept);
  }
  if (!remembered) {
    // Awaited by name: see platform/task.h.
    auto asking = checkedPassword(client, request, events);
    password = co_await std::move(asking);
  }

  tell.started(InstallStep::send);
  // Awaited by name: see platform/task.h.
  auto installing =
      client.installWithLog(package.file, password.view(), tell.movedBy(InstallStep::send));
  InstallResult result = co_await std::move(installing);
  tell.ended(InstallStep::send, result.succeeded(), result.message());
  if (!result.succeeded()) co_return InstallReport{std::move(result), false, false, versions};

  bool launched = false;
  if (request.launch) {
    tell.started(InstallStep::launch);
    launched = co_await launch(client);
    tell.ended(InstallStep::launch, launched, launchNote(launched));
  }
  co_await rememberPlayer(client);
  bool kept = remembered;
  if (place && !remembered) {
    // Awaited by name: see platform/task.h.
    auto offering = offerToKeep(request, *place, std::move(password));
    kept = co_await std::move(offering);
  }
  co_return InstallReport{std::move(result), launched, false, std::move(versions), kept};
}

}  // namespace roku
