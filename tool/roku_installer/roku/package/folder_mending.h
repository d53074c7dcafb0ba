// The commonest channel zip that a player refuses for want of a top
// manifest: everything inside one folder, made by zipping the folder rather
// than its contents (or by a code host's "Download ZIP", whose archives hold
// one folder named NAME-main). The decisions here are pure: which folder to
// take the channel out of, and what becomes of each entry; the rewriting is
// platform::renameZipEntries().
//
// Left out of the mended zip, and not counted when deciding, are the extras
// that macOS's own zipping adds: anything under "__MACOSX/", ".DS_Store"
// files and AppleDouble files ("._NAME", macOS's copies of a file's
// attributes), at any depth.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace roku {

// Whether the entry named `name` is one of macOS's extras.
bool isMacOsExtra(std::string_view name);

// The folder (its name, without the slash) to take the channel out of, when
// the top holds no manifest and every entry other than macOS's extras lies
// inside one folder whose top holds one; none otherwise (a zip that is right
// already, two folders at the top, a file beside the folder, a manifest only
// deeper down).
std::optional<std::string> channelFolder(const std::vector<std::string>& names);

// The entry's name in the mended zip: its name without "FOLDER/"; none for
// the folder's own entry, for macOS's extras and for anything outside the
// folder.
std::optional<std::string> mendedEntryName(std::string_view name, std::string_view folder);

// What the user is told when the zip is mended.
std::string mendedSentence(std::string_view folder);

}  // namespace roku
