// The documents the simulated player serves: its ECP device description and
// device information, and the developer installer's pages in the three
// formats that Roku firmware has used over the years.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

namespace sim {

enum class PageFormat {
  // Current firmware: status 200, no visible message; the messages live in an
  // inline script as JSON.parse('{"messages":[...],...}').
  current,
  // Earlier firmware: Shell.create('Roku.Message')...trigger('Set message
  // content', '...') calls in an inline script.
  earlier,
  // The oldest: the messages as visible text in <font color="red">.
  oldest,
};
BOOST_DESCRIBE_ENUM(PageFormat, current, earlier, oldest)

struct PageMessage {
  std::string text;
  bool error = false;
};

struct DeviceFacts {
  // Absent tags are left out of the document.
  std::optional<std::string> userDeviceName;
  std::optional<std::string> friendlyDeviceName;
  std::optional<std::string> modelName;
  std::string modelNumber;
  std::string serialNumber;
  std::string softwareVersion;
  std::string macAddress;
  std::string networkType = "ethernet";
  bool developerEnabled = true;
  bool limitedMode = false;
};

// The installer page with these messages (none for the plain page).
std::string installerPage(PageFormat format, const std::vector<PageMessage>& messages);

// The page of a 400 reply that carries no installer message.
std::string badRequestPage();

// The body of a 401 reply.
std::string unauthorizedPage();

// GET /query/device-info.
std::string deviceInfoDocument(const DeviceFacts& facts);

// GET / on the ECP port: the UPnP device description.
std::string deviceDescription(const DeviceFacts& facts);

// Text escaped for HTML and XML content.
std::string escapeXml(std::string_view text);

// Text escaped for a single-quoted JavaScript string literal (safe inside an
// HTML script element).
std::string escapeJsSingleQuoted(std::string_view text);

// The "Application Received: N bytes stored." sentence.
std::string receivedMessage(std::size_t bytes);

}  // namespace sim
