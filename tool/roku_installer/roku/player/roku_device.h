// RokuDevice: what one player said about itself.
#pragma once

#include <string>

namespace roku {

struct RokuDevice {
  std::string host;   // the address the player was asked at
  std::string name;   // user-given name, else friendly name; may be empty
  std::string model;  // model name; may be empty
  std::string softwareVersion;  // the system's version ("14.1.4"); may be empty

  // name, "(model)" and host joined by single spaces, leaving out an empty
  // name and an empty model; the host is always there, even when empty.
  std::string label() const {
    std::string out;
    if (!name.empty()) out += name + " ";
    if (!model.empty()) out += "(" + model + ") ";
    return out + host;
  }

  // label() followed by ", Roku OS " and the system's major.minor version
  // ("14.1" of "14.1.4.2255") when the player named one.
  std::string labelWithSystem() const {
    if (softwareVersion.empty()) return label();
    std::string shown = softwareVersion;
    const auto dot = shown.find('.');
    if (dot != std::string::npos) shown = shown.substr(0, shown.find('.', dot + 1));
    return label() + ", Roku OS " + shown;
  }
};

// A player's device information with its serial number (empty when the reply
// names none): what the sweep and the remembered players go by.
struct DeviceIdentity {
  RokuDevice device;
  std::string serialNumber;
  // The MAC of the interface the player is on (wifi-mac or ethernet-mac, as
  // its network-type says), as the reply gives it; empty when it names none.
  std::string mac{};
};

}  // namespace roku
