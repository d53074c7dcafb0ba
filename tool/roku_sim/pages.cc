/*
 * Builds the simulated player's HTML pages and XML documents as strings. installerPage picks one
 * of three builders, which take the same messages but place them differently: as JSON inside a
 * script, as script calls, or as visible text. Message text and device values are escaped for the
 * place they land in, by escapeXml for markup and escapeJsSingleQuoted for script strings. The two
 * device documents derive their UDN from the serial number in the same way, so they agree for one
 * device. The functions keep no state between calls and can be called in any order.
 */
#include "roku_sim/pages.h"

#include <boost/json.hpp>

#include "roku_sim/digest_check.h"

namespace sim {
namespace {

// Leaves the html element open: currentPage and earlierPage append the body and both closing tags
// themselves.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Roku Development Application Installer</title>
  <link rel="stylesheet" type="text/css" href="css/global.css">
  <script type="text/javascript" src="js/shell.js"></script>
</head>
)";

constexpr std::string_view kNav = R"(  <div id="header">
    <h1 class="logo">Development Application Installer</h1>
    <ul class="nav">
      <li><a href="/plugin_install">Installer</a></li>
      <li><a href="/plugin_inspect">Utilities</a></li>
      <li><a href="/plugin_package">Packager</a></li>
    </ul>
  </div>
)";

constexpr std::string_view kForm = R"(  <div id="content">
    <form name="form" method="post" action="plugin_install" enctype="multipart/form-data">
      <p class="label">Currently Installed Application:</p>
      <p class="value">dev.zip</p>
      <input type="file" name="archive" accept=".zip">
      <input type="hidden" name="passwd" value="">
      <input class="button" type="submit" name="mysubmit" value="Replace">
      <input class="button" type="submit" name="mysubmit" value="Delete">
    </form>
  </div>
)";

// A stable device id made from the serial number.
std::string md5Hex12(std::string_view serial) { return md5Hex(serial).substr(0, 12); }

const char* messageType(const PageMessage& m) { return m.error ? "error" : "success"; }

// Puts the messages through two layers of quoting: JSON first, then a single-quoted script string.
// The text a"b is a\"b in the JSON and a\\"b in the page; the script engine undoes the second
// layer and JSON.parse the first. No messages give an empty "messages" array, so the key is
// present either way.
std::string currentPage(const std::vector<PageMessage>& messages) {
  boost::json::array list;
  for (const auto& m : messages) {
    boost::json::object entry;
    entry["text"] = m.text;
    entry["text_type"] = "text";
    entry["type"] = messageType(m);
    list.push_back(std::move(entry));
  }
  boost::json::object params;
  params["messages"] = std::move(list);
  params["metadata"] = boost::json::object{
      {"dev_id", "8f2d3c9a1b7e4f60a5c4d3e2f1a0b9c8d7e6f5a4"}, {"dev_key", true}, {"voice_sdk", false}};
  params["packages"] = boost::json::array();

  std::string page(kHead);
  page += "<body>\n";
  page += kNav;
  page += "  <div id=\"root\"></div>\n";
  page += "  <script type=\"text/javascript\">\n";
  page += "    document.addEventListener('DOMContentLoaded', function () {\n";
  // The escaping has to come after the serializing. Without it the script engine would consume the
  // backslashes JSON put before inner quotes, and JSON.parse would see the string end early.
  page += "      var params = JSON.parse('" + escapeJsSingleQuoted(boost::json::serialize(params)) +
          "');\n";
  page += "      Shell.create('Roku.Installer').trigger('Init', params).trigger('Render', "
          "document.getElementById('root'));\n";
  page += "    });\n";
  page += "  </script>\n";
  page += "</body>\n</html>\n";
  return page;
}

// Writes one chain of script calls for each message, in the order given. With no messages the
// script only looks up the node.
std::string earlierPage(const std::vector<PageMessage>& messages) {
  std::string page(kHead);
  page += "<body>\n";
  page += kNav;
  page += kForm;
  // Must come before the script, which looks the element up as soon as it runs and does not wait
  // for the page to finish loading.
  page += "  <div id=\"messages\"></div>\n";
  page += "  <script type=\"text/javascript\">\n";
  page += "    var node = document.getElementById('messages');\n";
  for (const auto& m : messages) {
    page += "    Shell.create('Roku.Message').trigger('Set message type', '";
    page += messageType(m);
    page += "').trigger('Set message content', '" + escapeJsSingleQuoted(m.text) +
            "').trigger('Render', node);\n";
  }
  page += "  </script>\n";
  page += "</body>\n</html>\n";
  return page;
}

// Shows the messages as markup, so they go through escapeXml and not the script escaping. The
// error flag is not used: a success message is red too, and only its wording tells the two apart.
std::string oldestPage(const std::vector<PageMessage>& messages) {
  std::string page =
      "<html>\n<head>\n<title>Roku Development Application Installer</title>\n</head>\n"
      "<body bgcolor=\"#ffffff\">\n<h2>Development Application Installer</h2>\n";
  for (const auto& m : messages) {
    page += "<font color=\"red\">" + escapeXml(m.text) + "</font>\n<br>\n";
  }
  page +=
      "<form method=\"post\" action=\"plugin_install\" enctype=\"multipart/form-data\">\n"
      "<input type=\"file\" name=\"archive\">\n"
      "<input type=\"hidden\" name=\"passwd\" value=\"\">\n"
      "<input type=\"submit\" name=\"mysubmit\" value=\"Install\">\n"
      "<input type=\"submit\" name=\"mysubmit\" value=\"Replace\">\n"
      "<input type=\"submit\" name=\"mysubmit\" value=\"Delete\">\n"
      "</form>\n</body>\n</html>\n";
  return page;
}

// Appends one indented line, so a model-name of A&B gives <model-name>A&amp;B</model-name>. Only
// the value is escaped; the name is written twice as it stands and must already be a valid element
// name.
void tag(std::string& out, std::string_view name, std::string_view value) {
  out += "\t<";
  out += name;
  out += '>';
  out += escapeXml(value);
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace

// Works in one pass over the input, so the ampersands it inserts are not escaped again. An
// apostrophe passes unchanged, which suits element content and double-quoted attributes but not
// single-quoted ones.
std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes the backslash along with the quote, since a lone backslash in the text would otherwise
// combine with the character after it. Line ends become \n and \r because a quoted script string
// cannot span lines.
std::string escapeJsSingleQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      // Only a < directly before a slash changes: </script> becomes <\/script>, which the script
      // engine reads back as the same text, while a<b stays as it is. The length check covers a <
      // that is the last character.
      case '<':
        // Keeps "</script>" from ending the element.
        out += (i + 1 < text.size() && text[i + 1] == '/') ? "<\\" : "<";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string receivedMessage(std::size_t bytes) {
  return "Application Received: " + std::to_string(bytes) + " bytes stored.";
}

std::string installerPage(PageFormat format, const std::vector<PageMessage>& messages) {
  switch (format) {
    case PageFormat::current: return currentPage(messages);
    case PageFormat::earlier: return earlierPage(messages);
    case PageFormat::oldest: return oldestPage(messages);
  }
  // Reached only for a value outside the enumeration; the result is then an empty page.
  return {};
}

std::string badRequestPage() {
  return "<!DOCTYPE html>\n<html>\n<head><title>400 Bad Request</title></head>\n"
         "<body>\n<h1>Bad Request</h1>\n<p>The request could not be understood by the "
         "server.</p>\n</body>\n</html>\n";
}

std::string unauthorizedPage() {
  return "<!DOCTYPE html>\n<html>\n<head><title>401 Unauthorized</title></head>\n"
         "<body>\n<h1>401 Unauthorized</h1>\n</body>\n</html>\n";
}

// Names that are absent lose their own tag, but the tags derived from the model name stay and fall
// back to "Roku".
std::string deviceInfoDocument(const DeviceFacts& f) {
  const std::string& serial = f.serialNumber;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<device-info>\n";
  // The fixed prefix holds the first four groups of a UUID and the 12 hex digits from the serial
  // number form the last, so one serial gives the same UDN on each call.
  tag(out, "udn", "29380007-0800-1025-80a4-" + md5Hex12(serial));
  tag(out, "serial-number", serial);
  // Replaces the first character of the serial with S: X0123 gives S0123. For an empty serial the
  // start becomes 0 and the result is just "S"; a fixed start of 1 would make substr throw.
  tag(out, "device-id", "S" + serial.substr(std::min<std::size_t>(1, serial.size())));
  tag(out, "vendor-name", "Roku");
  if (f.modelName) tag(out, "model-name", *f.modelName);
  tag(out, "model-number", f.modelNumber);
  tag(out, "model-region", "US");
  tag(out, "is-tv", "false");
  tag(out, "is-stick", "false");
  tag(out, "supports-ethernet", "true");
  // Both interfaces are named, as players do; the one in use has the MAC.
  const bool wired = f.networkType == "ethernet";
  // Any network type other than exactly "ethernet" counts as wireless and puts the configured
  // address here; the interface not in use gets a fixed one.
  tag(out, "wifi-mac", wired ? "d8:31:34:00:00:01" : f.macAddress);
  tag(out, "ethernet-mac", wired ? f.macAddress : "d8:31:34:00:00:02");
  tag(out, "network-type", f.networkType);
  if (f.userDeviceName) tag(out, "user-device-name", *f.userDeviceName);
  tag(out, "user-device-location", "Living Room");
  if (f.friendlyDeviceName) tag(out, "friendly-device-name", *f.friendlyDeviceName);
  tag(out, "friendly-model-name", f.modelName ? *f.modelName : std::string("Roku"));
  // A model "Roku Express" with serial S9 gives "Roku Express - S9"; without a model it is "Roku -
  // S9".
  tag(out, "default-device-name",
      (f.modelName ? *f.modelName : std::string("Roku")) + " - " + serial);
  tag(out, "software-version", f.softwareVersion);
  tag(out, "software-build", "4127");
  tag(out, "secure-device", "true");
  tag(out, "language", "en");
  tag(out, "country", "US");
  tag(out, "locale", "en_US");
  tag(out, "time-zone-auto", "true");
  tag(out, "time-zone", "US/Pacific");
  tag(out, "power-mode", "PowerOn");
  tag(out, "supports-suspend", "false");
  tag(out, "developer-enabled", f.developerEnabled ? "true" : "false");
  tag(out, "search-enabled", "true");
  tag(out, "voice-search-enabled", "true");
  tag(out, "supports-private-listening", "true");
  tag(out, "headphones-connected", "false");
  tag(out, "supports-ecs-textedit", "true");
  tag(out, "supports-ecs-microphone", "true");
  tag(out, "supports-wake-on-wlan", "false");
  tag(out, "has-play-on-roku", "true");
  tag(out, "ecp-setting-mode", f.limitedMode ? "limited" : "enabled");
  out += "</device-info>\n";
  return out;
}

std::string deviceDescription(const DeviceFacts& f) {
  // The first name present wins, and presence is what counts: a friendly name set to an empty
  // string is used and does not fall through to the next.
  const std::string friendly = f.friendlyDeviceName   ? *f.friendlyDeviceName
                               : f.userDeviceName ? *f.userDeviceName
                                                  : std::string("Roku");
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
      "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
      "<device>\n"
      "<deviceType>urn:roku-com:device:player:1-0</deviceType>\n";
  out += "<friendlyName>" + escapeXml(friendly) + "</friendlyName>\n";
  out += "<manufacturer>Roku</manufacturer>\n<manufacturerURL>https://www.roku.com/</manufacturerURL>\n";
  out += "<modelDescription>Roku Streaming Player Network Media</modelDescription>\n";
  out += "<modelName>" + escapeXml(f.modelName ? *f.modelName : std::string("Roku")) +
         "</modelName>\n";
  out += "<modelNumber>" + escapeXml(f.modelNumber) + "</modelNumber>\n";
  out += "<serialNumber>" + escapeXml(f.serialNumber) + "</serialNumber>\n";
  // Must use the same prefix and digits as the udn tag in deviceInfoDocument, here behind "uuid:",
  // so that both documents describe one device.
  out += "<UDN>uuid:29380007-0800-1025-80a4-" + md5Hex12(f.serialNumber) + "</UDN>\n";
  out += "</device>\n</root>\n";
  return out;
}

}  // namespace sim
