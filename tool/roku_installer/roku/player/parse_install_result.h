// Reading the developer installer's reply page into an install result.
#pragma once

#include <string_view>

#include "roku/player/install_result.h"

namespace roku {

// Reads the installer's reply page (text) into a result with empty details.
// Besides the sentences of success and refusal it knows two refusals by their
// words (any case): "failed to check for software update" (kUpdateCheckDue)
// and "unzip failed" (kUnpackFailed).
InstallResult parseInstallResult(std::string_view body);

}  // namespace roku
