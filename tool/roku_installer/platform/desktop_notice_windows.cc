/*
 * Completes with false without looking at the notice it is given.
 */
#include "platform/desktop_notice.h"

namespace platform {

Task<bool> showDesktopNotice(DesktopNotice) { co_return false; }

}  // namespace platform
