/*
 * Defines the shared results whose sentences are fixed; they are built at program start, so
 * another file's static initializers must not count on them being ready.
 */
#include "roku/install_result.h"

namespace roku {

const InstallResult InstallResult::kIdentical(InstallOutcome::identical,
                                              "The Roku already has exactly this version.");
const InstallResult InstallResult::kInstalled(InstallOutcome::installed, "Installed.");
const InstallResult InstallResult::kFailed(InstallOutcome::failed,
                                           "The Roku refused the channel file.");
const InstallResult InstallResult::kUnknown(
    InstallOutcome::unknown, "The Roku answered, but not with a message this installer knows.");

}  // namespace roku
