/*
 * Decides from entry names alone whether a zip can be mended and what each entry is then called.
 * channelFolder needs the whole list to choose the folder; mendedEntryName then takes that folder
 * off one name at a time. Both ask isMacOsExtra first, so what is ignored in the choice is also
 * dropped from the result.
 */
#include "roku/package/folder_mending.h"

namespace roku {
namespace {

// The last piece of a name ("a/b/" gives "b").
std::string_view lastPiece(std::string_view name) {
  if (name.ends_with('/')) name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool isMacOsExtra(std::string_view name) {
  if (name == "__MACOSX" || name.starts_with("__MACOSX/")) return true;
  const std::string_view piece = lastPiece(name);
  // Only a trailing slash tells a folder from a file here: "._x" is an extra, "._x/" is not.
  return piece == ".DS_Store" || (piece.starts_with("._") && !name.ends_with('/'));
}

std::optional<std::string> channelFolder(const std::vector<std::string>& names) {
  std::optional<std::string> folder;
  bool manifestInFolder = false;
  for (const std::string& name : names) {
    if (isMacOsExtra(name)) continue;
    const std::size_t slash = name.find('/');
    // A file at the top (the manifest among them): nothing to mend, or
    // something that mending would drop.
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    const std::string top = name.substr(0, slash);
    if (folder && *folder != top) return std::nullopt;
    folder = top;
    // The whole remainder is compared, so "a/b/manifest" leaves "b/manifest" and does not count.
    if (std::string_view(name).substr(slash + 1) == "manifest") manifestInFolder = true;
  }
  if (!manifestInFolder) return std::nullopt;
  return folder;
}

std::optional<std::string> mendedEntryName(std::string_view name, std::string_view folder) {
  if (isMacOsExtra(name)) return std::nullopt;
  // The length test has to come first: it keeps name[folder.size()] in range and turns away
  // "top/", which would leave an empty name. The slash test keeps "topper/manifest" out of "top".
  if (name.size() <= folder.size() + 1 || !name.starts_with(folder) || name[folder.size()] != '/') {
    return std::nullopt;
  }
  return std::string(name.substr(folder.size() + 1));
}

std::string mendedSentence(std::string_view folder) {
  return "The zip has everything inside the folder " + std::string(folder) +
         "; sending what is inside it instead.";
}

}  // namespace roku
