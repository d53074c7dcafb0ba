// Installs one package file into a player with RokuClient::install, the way
// the installer does, and exits 0 when the player took it.
//
//   bench_upload_client HOST INSTALLER_PORT FILE PASSWORD
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/event_loop.h"
#include "platform/read_only_file.h"
#include "roku/package/package_file.h"
#include "roku/player/roku_client.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s HOST INSTALLER_PORT FILE PASSWORD\n", argv[0]);
    return 2;
  }
  try {
    // Sent from the file, as the installer sends a --zip.
    const roku::PackageFile package =
        roku::PackageFile::referenced(argv[3], platform::ReadOnlyFile(argv[3]).size());
    roku::RokuClient client(
        argv[1], {.installerPort = static_cast<std::uint16_t>(std::atoi(argv[2]))});
    const roku::InstallResult result = platform::run(client.install(package, argv[4]));
    client.close();
    return result.succeeded() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
