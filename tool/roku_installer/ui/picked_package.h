// A channel file picked on the page (or dropped onto it): what the page
// sends and what the installer keeps of it. Pure.
//
// The page sends the file's bytes as the body of POST /api/package, its
// name in the query ("name"). The installer writes them, as they arrive, to
// a private temporary file (platform/private_temp.h), reads it as a local
// zip (roku/package/local_package.h: mended when everything is inside one
// folder, checked with the same sentences, naming the file as the user
// knows it) and, when it passes, installs that file instead of the package
// it was started with until another is picked. A request without a name and
// with an empty body goes back to the package it was started with (the
// newest release, or --zip). The reply:
//   200 {"package": {"name", "version", "note"}} (version and note null when
//       there is none), or {"package": null} after going back;
//   400 {"error": SENTENCE}: the file is refused (not a zip, no manifest...);
//   405 for another method, 409 while an install or another file is under
//       way ({"error": "Already installing."});
//   413 {"error": tooLargeToPickSentence(NAME)}: more than kPickedLimit,
//       told from the announced length before a byte is read, else as soon
//       as the body passes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui::internal {

// The largest channel file the page may send: as large as a download.
inline constexpr std::uint64_t kPickedLimit = std::uint64_t{64} << 20;

// The name to show for the picked file: the last piece of what the page
// sent (a browser sends the bare name; anything else is cut at its last
// slash or backslash), without control or reordering characters, at most
// 120 characters; "channel.zip" when nothing is left.
std::string pickedFileName(const std::optional<std::string>& sent);

std::string tooLargeToPickSentence(std::string_view name);

}  // namespace ui::internal
