/*
 * Reads a package's manifest into a title and a version, and writes the XML list of channels. The
 * two functions meet in InstalledApp: appOfPackage fills it with the manifest's text as written,
 * and appsDocument escapes that text when it adds the dev entry. A package without a readable
 * manifest still makes an entry, with an empty title.
 */
#include "roku_sim/installed_apps.h"

#include "platform/zip_entry.h"

namespace sim {
namespace {

// The result is a view into `s`, so the text behind it must outlive it.
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string escaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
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

}  // namespace

InstalledApp appOfPackage(std::string_view zip) {
  InstalledApp app{"", "0.0.0"};
  const auto manifest = platform::zipEntry(zip, "manifest", 64 * 1024);
  if (!manifest) return app;
  std::string major = "0", minor = "0", build = "0";
  std::string_view rest = *manifest;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, eol));
    // A last line without '\n' takes all that is left; npos + 1 would wrap to 0 and the loop would
    // not end.
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.starts_with("#")) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    // The first '=' splits the line, so "title=A=B" gives the title "A=B". A key that comes again
    // overwrites the earlier value.
    const std::string value(trimmed(line.substr(eq + 1)));
    if (key == "title") app.title = value;
    if (key == "major_version") major = value;
    if (key == "minor_version") minor = value;
    if (key == "build_version") build = value;
  }
  app.version = major + "." + minor + "." + build;
  return app;
}

std::string appsDocument(const std::optional<InstalledApp>& dev) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<apps>\n"
      "\t<app id=\"31012\" type=\"menu\" version=\"2.0.55\">Featured</app>\n"
      "\t<app id=\"2285\" type=\"appl\" version=\"6.72.2\">Hulu</app>\n"
      "\t<app id=\"12\" type=\"appl\" version=\"5.1.130\">Netflix</app>\n";
  if (dev) {
    doc += "\t<app id=\"dev\" type=\"appl\" version=\"" + escaped(dev->version) + "\">" +
           escaped(dev->title) + "</app>\n";
  }
  return doc + "</apps>\n";
}

}  // namespace sim
