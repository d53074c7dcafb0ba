// Without a session bus a notice is quietly not shown. (With a bus and a
// stand-in service, in tests/browser_mode.)
#include "platform/desktop_notice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/event_loop.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(DesktopNotice, WithoutASessionBusNothingIsShown) {
  const testing_support::TempDir dir;
  const struct {
    const char* name;
    const char* busAddress;  // null: unset
  } cases[] = {
      {"no address, no bus in the session folder", nullptr},
      {"an address where nothing listens", "unix:path=/nonexistent/ri-bus"},
      {"an address that is not one", "nonsense"},
  };
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.busAddress) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress, 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    DesktopNotice notice;
    notice.summary = "summary";
    notice.body = "body";
    EXPECT_FALSE(run(showDesktopNotice(notice)));
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace platform
