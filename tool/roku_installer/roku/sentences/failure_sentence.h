// The sentence that tells the user of a failure, chosen by its kind: one
// table for both front ends, the installer page and terminal mode.
//
// The first row whose kind matches gives the sentence, M standing for the
// failure's own short text (what()):
//
//   RokuException (the program's own)  M, unchanged
//   DownloadUnreachable,               "Could not reach the download server (M). Check
//   DownloadTimedOut                    that this computer is online."
//   platform::SocketError (TLS too)    "Could not reach the Roku (M). Check the address and
//                                       that this computer is on the same network."
//   platform::TimeoutError             "The Roku did not answer in time. Check that it is on
//                                       and on the same network, then try again."
//   platform::HttpProtocolError        "The network stopped: M"
//   any other platform::Failure        "Something went wrong: M" (a file that cannot be
//                                       read, malformed data)
//   any other std::exception           page only: "Something went wrong: M". Terminal mode
//                                       words none: a programming error goes on up.
//
// Where the front ends differ, the row says which front end shows it. What a
// front end adds around the sentence (the terminal's empty line before it)
// stays with that front end.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace roku {

enum class FrontEnd { page, terminal };

// Makes the failure's own text fit for where the sentence goes (the terminal
// replaces what could act on it); the identity when empty.
using CleanText = std::function<std::string(std::string_view)>;

// The sentence `frontEnd` shows for `failure`, with the failure's own text
// passed through `clean`; none when that front end does not word failures of
// this kind.
std::optional<std::string> failureSentence(const std::exception& failure, FrontEnd frontEnd,
                                           const CleanText& clean = {});

}  // namespace roku
