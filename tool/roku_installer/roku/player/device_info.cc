#include "roku/player/device_info.h"

#include "roku/ascii_text.h"

namespace roku {
namespace {

using internal::isSpace;
using internal::trimmed;

}  // namespace

std::optional<std::string> deviceInfoTag(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  // Each opening tag is tried in turn: its content runs to the next "<",
  // which must begin the closing tag. An opening tag is itself a "<", so the
  // next one to try is at or after that "<", and each byte is looked at a
  // bounded number of times.
  std::size_t from = 0;
  while ((from = text.find(open, from)) != std::string_view::npos) {
    const std::size_t content = from + open.size();
    const std::size_t lt = text.find('<', content);
    if (lt == std::string_view::npos) return std::nullopt;
    if (text.substr(lt, close.size()) == close) {
      return std::string(trimmed(text.substr(content, lt - content)));
    }
    from = lt;
  }
  return std::nullopt;
}

bool isDeviceInfoDocument(std::string_view text) {
  constexpr std::string_view kStart = "<device-info";
  for (std::size_t at = text.find(kStart); at != std::string_view::npos;
       at = text.find(kStart, at + 1)) {
    const std::size_t next = at + kStart.size();
    if (next < text.size() && (text[next] == '>' || isSpace(text[next]))) return true;
  }
  return false;
}

DeviceIdentity readDeviceIdentity(std::string_view text, const std::string& host) {
  const auto userName = deviceInfoTag(text, "user-device-name");
  const auto friendlyName = deviceInfoTag(text, "friendly-device-name");
  const auto model = deviceInfoTag(text, "model-name");
  // The interface in use; a player that does not say is taken at its wifi.
  const bool wired = deviceInfoTag(text, "network-type").value_or("") == "ethernet";
  return DeviceIdentity{
      RokuDevice{host, userName ? *userName : friendlyName.value_or(""), model.value_or(""),
                 deviceInfoTag(text, "software-version").value_or("")},
      deviceInfoTag(text, "serial-number").value_or(""),
      deviceInfoTag(text, wired ? "ethernet-mac" : "wifi-mac").value_or("")};
}

}  // namespace roku
