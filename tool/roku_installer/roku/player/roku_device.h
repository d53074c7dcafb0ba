// RokuDevice: what one player said about itself.
#pragma once

#include <string>

namespace roku {

struct RokuDevice {
  std::string host;   // the address the player was asked at
  std::string name;   // user-given name, else friendly name; may be empty
  std::string model;  // model name; may be empty

  // name, "(model)" and host joined by single spaces, leaving out an empty
  // name and an empty model; the host is always there, even when empty.
  std::string label() const {
    std::string out;
    if (!name.empty()) out += name + " ";
    if (!model.empty()) out += "(" + model + ") ";
    return out + host;
  }
};

// A player's device information with its serial number (empty when the reply
// names none): what the sweep and the remembered players go by.
struct DeviceIdentity {
  RokuDevice device;
  std::string serialNumber;
};

}  // namespace roku
