// Module-internal seam of the release download, for tests.
#pragma once

#include <optional>
#include <string>

#include "platform/task.h"
#include "roku/package/release_download.h"

namespace roku::internal {

// downloadLatest with its limits of time given (kDownloadLimits in the
// public function), so that tests can make them short.
platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed,
                                              platform::HttpClient* client,
                                              platform::HttpsLimits limits,
                                              TransferProgress progress = {});

}  // namespace roku::internal
