#include "platform/desktop_notice.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

#include "platform/event_loop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kCallLimit = 2s;

// The body may be read as markup by the service (notification servers take
// a few tags and entities); the text is meant as it is.
std::string escapeMarkup(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Owns the sd-bus objects of one call.
struct BusCall {
  sd_bus* bus = nullptr;
  sd_bus_message* request = nullptr;
  sd_bus_slot* slot = nullptr;
  ~BusCall() {
    sd_bus_slot_unref(slot);
    sd_bus_message_unref(request);
    // Not flushed: by now the answer came, or the time is up, and a flush
    // would wait again for a bus that does not answer.
    sd_bus_close_unref(bus);
  }
};

bool notify(const DesktopNotice& notice) {
  BusCall call;
  // DBUS_SESSION_BUS_ADDRESS, or the bus in $XDG_RUNTIME_DIR; none is a
  // failure here, at once. The connection is made here; the rest waits below.
  if (sd_bus_open_user(&call.bus) < 0) return false;
  if (sd_bus_message_new_method_call(call.bus, &call.request, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "Notify") < 0) {
    return false;
  }
  // -1 asks for the desktop's default; 0 would keep it until dismissed.
  std::int32_t timeout = -1;
  if (notice.shownFor) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*notice.shownFor);
    timeout = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(ms.count(), 1, std::numeric_limits<std::int32_t>::max()));
  }
  const std::string body = escapeMarkup(notice.body);
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout) -> id
  if (sd_bus_message_append(call.request, "susss", notice.appName.c_str(), std::uint32_t{0},
                            notice.icon.c_str(), notice.summary.c_str(), body.c_str()) < 0 ||
      sd_bus_message_append(call.request, "as", 0) < 0 ||
      sd_bus_message_append(call.request, "a{sv}", 1, "desktop-entry", "s",
                            notice.desktopEntry.c_str()) < 0 ||
      sd_bus_message_append(call.request, "i", timeout) < 0) {
    return false;
  }
  // The connection's own start (authentication, Hello) and the call share
  // one deadline, kept here: sd_bus_call would wait for the start without one.
  struct Answer {
    bool arrived = false;
    bool taken = false;
  } answer;
  const auto onReply = [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
    auto& a = *static_cast<Answer*>(data);
    a.arrived = true;
    std::uint32_t id = 0;
    a.taken = !sd_bus_message_is_method_error(reply, nullptr) &&
              sd_bus_message_read(reply, "u", &id) >= 0;
    return 0;
  };
  const auto usec = [](auto d) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  if (sd_bus_call_async(call.bus, &call.slot, call.request, onReply, &answer,
                        usec(kCallLimit)) < 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
  while (!answer.arrived) {
    const int r = sd_bus_process(call.bus, nullptr);
    if (r < 0) return false;
    if (r > 0) continue;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero()) return false;
    if (sd_bus_wait(call.bus, usec(left)) < 0) return false;
  }
  return answer.taken;
}

}  // namespace

Task<bool> showDesktopNotice(DesktopNotice notice) {
  try {
    // Awaited by name: see platform/task.h.
    auto calling = runOffLoop(std::function<bool()>([&notice] { return notify(notice); }));
    const bool shown = co_await std::move(calling);
    co_return shown;
  } catch (...) {
    // Out of memory or a thread that could not start: nothing shown.
  }
  co_return false;
}

}  // namespace platform
