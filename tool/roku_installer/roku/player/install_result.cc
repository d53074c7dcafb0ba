/*
 * Defines the shared results for the fixed answers, each an outcome with its sentence and no
 * details; they are built during static initialization, so the initializer of a static object in
 * another source file must not rely on them.
 */
#include "roku/player/install_result.h"

namespace roku {

const InstallResult InstallResult::kIdentical(InstallOutcome::identical,
                                              "The Roku already has exactly this version.");
const InstallResult InstallResult::kInstalled(InstallOutcome::installed, "Installed.");
const InstallResult InstallResult::kFailed(InstallOutcome::failed,
                                           "The Roku refused the channel file.");
const InstallResult InstallResult::kUnknown(
    InstallOutcome::unknown, "The Roku answered, but not with a message this installer knows.");
// updateCheckDue() recognises this result by its sentence, so no other failed result may carry the
// same text.
const InstallResult InstallResult::kUpdateCheckDue(
    InstallOutcome::failed,
    "The Roku must check for a software update before it takes a channel. On the Roku open "
    "Settings > System > System update and choose Check now (nothing has to be installed), then "
    "try again.");
const InstallResult InstallResult::kUnpackFailed(
    InstallOutcome::failed,
    "The Roku could not unpack the channel file. It is damaged or not a complete zip file.");

}  // namespace roku
