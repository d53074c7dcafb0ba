// A stand-in desktop notification service for the tests: owns
// org.freedesktop.Notifications on the session bus that
// DBUS_SESSION_BUS_ADDRESS names, answers Notify with a new id, and appends
// what each call carried to the file given as its only argument: app_name,
// app_icon, summary, body and expire_timeout, each ended by a NUL byte.
// Prints "ready" once the name is its own; runs until killed. With
// --never-answer after the file it records each call but never answers it,
// as a service that hangs.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char* recordPath = nullptr;
bool neverAnswer = false;
std::uint32_t lastId = 0;

int notify(sd_bus_message* call, void*, sd_bus_error*) {
  const char* app = nullptr;
  std::uint32_t replaces = 0;
  const char* icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  int r = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
  if (r < 0) return r;
  if ((r = sd_bus_message_skip(call, "asa{sv}")) < 0) return r;
  std::int32_t timeout = 0;
  if ((r = sd_bus_message_read(call, "i", &timeout)) < 0) return r;
  if (std::FILE* f = std::fopen(recordPath, "ab")) {
    const std::string fields[] = {app, icon, summary, body, std::to_string(timeout)};
    for (const auto& field : fields) std::fwrite(field.c_str(), 1, field.size() + 1, f);
    std::fclose(f);
  }
  // A handler that neither answers nor fails leaves the call unanswered.
  if (neverAnswer) return 1;
  return sd_bus_reply_method_return(call, "u", ++lastId);
}

int capabilities(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "as", 1, "body");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  neverAnswer = argc == 3 && std::string(argv[2]) == "--never-answer";
  if (argc != 2 && !neverAnswer) {
    std::fprintf(stderr, "usage: notice_recorder RECORD-FILE [--never-answer]\n");
    return 2;
  }
  recordPath = argv[1];
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", kVtable, nullptr);
  }
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
  if (r < 0) {
    std::fprintf(stderr, "notice_recorder: no bus or name (%d)\n", r);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
