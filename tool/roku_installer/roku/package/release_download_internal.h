// Module-internal seam of the release download, for tests.
#pragma once

#include <optional>
#include <string>

#include "platform/task.h"
#include "roku/package/release_download.h"

namespace roku::internal {

// downloadLatest with the limit on each reply's head given (60 seconds in
// the public function).
platform::Task<ChannelPackage> downloadLatest(std::optional<std::string> feed,
                                              platform::HttpClient* client,
                                              platform::Duration replyLimit,
                                              TransferProgress progress = {});

}  // namespace roku::internal
