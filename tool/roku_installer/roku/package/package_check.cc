#include "roku/package/package_check.h"

#include <memory>
#include <set>
#include <vector>

#include "platform/read_only_file.h"
#include "platform/utf8.h"
#include "platform/zip_file.h"
#include "platform/zip_names.h"
#include "roku/versions/package_manifest.h"

namespace roku {
namespace {

// Players refuse smaller uploads as a corrupt archive.
constexpr std::size_t kSmallestPackage = 512;

bool endsWithBrs(std::string_view name) {
  constexpr std::string_view kBrs = ".brs";
  if (name.size() <= kBrs.size()) return false;
  for (std::size_t i = 0; i < kBrs.size(); ++i) {
    const char c = name[name.size() - kBrs.size() + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kBrs[i]) return false;
  }
  return true;
}

// The folders ("a", "a/b") that directly hold a file named manifest; the
// empty text stands for the top.
std::set<std::string> manifestFolders(const std::vector<std::string>& names) {
  constexpr std::string_view kManifest = "manifest";
  std::set<std::string> folders;
  for (const std::string& name : names) {
    const std::size_t slash = name.rfind('/');
    const std::string_view file =
        slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    if (file != kManifest) continue;
    folders.insert(slash == std::string::npos ? std::string() : name.substr(0, slash));
  }
  return folders;
}

bool hasBrightScript(const std::vector<std::string>& names) {
  constexpr std::string_view kSource = "source/";
  for (const std::string& name : names) {
    if (name.starts_with(kSource) && endsWithBrs(std::string_view(name).substr(kSource.size()))) {
      return true;
    }
  }
  return false;
}

// The sentence for what the reading of a zip found: `names` none when its
// directory could not be read (or was not, for too many entries), `size`
// and `startsAsZip` (a local header's signature first) from the file.
std::optional<std::string> problemOf(const std::optional<std::vector<std::string>>& names,
                                     std::uint64_t size, bool startsAsZip, bool tooManyEntries,
                                     std::string_view name) {
  const std::string who(name);
  // A zip that begins as one but whose directory cannot be read was cut
  // short or changed on the way: fetching it again helps, unlike for a file
  // that is something else (or too small to be any channel).
  const bool damaged = !names && size >= kSmallestPackage && startsAsZip;
  if (tooManyEntries || damaged) return who + " is damaged or incomplete. Download or copy it again.";
  if (!names) return who + " is not a zip file.";
  const std::set<std::string> folders = manifestFolders(*names);
  if (folders.empty()) return who + " is not a Roku channel: it has no file named manifest.";
  if (!folders.contains("")) {
    if (folders.size() > 1) return std::nullopt;
    return who + " has the channel inside the folder \"" + *folders.begin() +
           "\". Make the zip from the files inside that folder, so that manifest is at the top.";
  }
  if (!hasBrightScript(*names)) {
    return who + " is not a Roku channel: it has no BrightScript files in its source folder.";
  }
  return std::nullopt;
}

constexpr std::string_view kLocalHeader("PK\x03\x04", 4);

}  // namespace

std::optional<std::string> packageProblem(std::string_view zip, std::string_view name) {
  const auto names = zip.size() < kSmallestPackage ? std::nullopt : platform::zipEntryNames(zip);
  const bool tooMany = names && names->size() > kMostEntries;
  return problemOf(tooMany ? std::nullopt : names, zip.size(), zip.starts_with(kLocalHeader),
                   tooMany, name);
}

PackageCheck checkPackageFile(const std::string& path, std::string_view name) {
  std::string head(kLocalHeader.size(), '\0');
  std::uint64_t size = 0;
  {
    const platform::ReadOnlyFile file(path);
    size = file.size();
    head.resize(file.readAt(0, {head.data(), head.size()}));
  }
  PackageCheck out;
  platform::ZipFileReading reading;
  if (size >= kSmallestPackage) {
    reading = platform::readZipFile(path, kMostEntries, "manifest", kManifestLimit);
  }
  out.problem = problemOf(reading.names, size, head == kLocalHeader, reading.tooManyEntries, name);
  if (reading.entry) out.manifest = readManifest(*reading.entry);
  out.names = std::move(reading.names);
  return out;
}

}  // namespace roku
