// Reading a player's device-information reply (the body of GET
// /query/device-info), without regular expressions: every function here
// takes time linear in the text and never fails, whatever the text holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "roku/player/roku_device.h"

namespace roku {

// The content of the first element <name>...</name> (the name matched with
// regard to case) whose content holds no "<", with white space (space, tab,
// line feed, carriage return, form feed, vertical tab) trimmed from both
// ends; none when there is no such element. The content is taken as it is:
// character references are not decoded. The same element the regular
// expression <name>([^<]*)</name> finds first.
std::optional<std::string> deviceInfoTag(std::string_view text, std::string_view name);

// Whether the text holds "<device-info" followed by white space or ">": a
// device-information document rather than any web page.
bool isDeviceInfoDocument(std::string_view text);

// What a reply names, for a player asked at `host`: its name is the
// user-device-name tag when present (even empty), else the
// friendly-device-name tag, else empty; its system version the
// software-version tag or empty; its model the model-name tag or
// empty; its serial number the serial-number tag or empty; its MAC the
// ethernet-mac tag when network-type is "ethernet", else the wifi-mac tag,
// or empty.
DeviceIdentity readDeviceIdentity(std::string_view text, const std::string& host);

}  // namespace roku
