// An HTTP endpoint through which a test drives a running roku_sim:
//
//   GET    /records          every record as a JSON array (file bytes left out)
//   GET    /records/ID/file  the uploaded file of record ID, as sent
//   DELETE /records          forget the records
//   GET    /config           the settings as JSON (with "developerMode")
//   POST   /config           change settings: a JSON object as in config_json.h,
//                            plus "developerMode": bool; answers the new settings,
//                            or 400 {"error": "..."} and changes nothing
//   GET    /state            ports, developer mode, keys pressed, launches,
//                            console clients, the installed package's MD5
//   POST   /console          write the request body to every console client
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/task.h"

namespace platform {
class HttpServer;
}

namespace sim {

class SimulatedPlayer;

class ControlServer {
 public:
  // Binds at once; `player` must outlive the server.
  ControlServer(SimulatedPlayer& player, std::string_view address, std::uint16_t port);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  std::uint16_t port() const;
  void start();
  platform::Task<void> close();

 private:
  std::unique_ptr<platform::HttpServer> server_;
};

}  // namespace sim
