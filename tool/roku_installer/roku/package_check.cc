#include "roku/package_check.h"

#include <memory>
#include <set>
#include <vector>

#include <zip.h>

#include "platform/utf8.h"

namespace roku {
namespace {

// Players refuse smaller uploads as a corrupt archive.
constexpr std::size_t kSmallestPackage = 512;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The entry names of the zip's central directory, as UTF-8 (names not marked
// as UTF-8 are read as CP437, as zip tools do); none when the directory cannot
// be read.
std::optional<std::vector<std::string>> entryNames(std::string_view zip) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // not taken over when the open fails
    return std::nullopt;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) return std::nullopt;
    names.push_back(platform::utf8::decodeLenient(name));
  }
  return names;
}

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

}  // namespace

std::optional<std::string> packageProblem(std::string_view zip, std::string_view name) {
  const std::string who(name);
  const auto names = zip.size() < kSmallestPackage ? std::nullopt : entryNames(zip);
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

}  // namespace roku
