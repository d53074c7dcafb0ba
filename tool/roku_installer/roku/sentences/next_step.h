// What the user can do after a failure, chosen by the failure's kind: one
// table for both front ends, said after the failure's sentence
// (failure_sentence.h, or the player's answer to the upload).
//
// Kinds and their next steps ("none" where the failure's own sentence
// already says what to do, so that it is not said twice):
//
//   refused             the player refused the package (a compile failure,
//                       its own line such as "Install Failure: Compilation
//                       Failed."): "This channel file has a fault; ask
//                       whoever gave it to you for a new one, and send them
//                       the lines below." (without its last part when the
//                       player printed no lines)
//   unpackFailed        "Download or copy the channel file again, then try
//                       again."
//   unknownAnswer       "Try again. If the Roku answers the same, install the
//                       file by hand (see "Install by hand" in the guide)."
//   downloadUnreachable "If you have the channel file, start the installer
//                       with --zip FILE to install it without the download."
//                       (also a build whose download host does not exist)
//   networkStopped      "Try again. If it stops again, check this computer's
//                       connection and the Roku's address (Settings >
//                       Network > About)." (a broken reply, from the Roku
//                       or from the download server)
//   other               "Try again. If it happens again, ask for help and
//                       send this message."
//   updateCheckDue, passwordRefused, rokuUnreachable, worded (the program's
//   own sentence: a faulty or damaged zip, developer mode off, ...): none.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "roku/player/install_result.h"

namespace roku {

enum class FailureKind {
  refused,
  unpackFailed,
  updateCheckDue,
  unknownAnswer,
  passwordRefused,
  downloadUnreachable,
  rokuUnreachable,
  networkStopped,
  worded,
  other,
};

// The kind of a failed install result (the player's answer to the upload).
FailureKind failureKind(const InstallResult& result);

// The kind of a failure raised on the way (the classes of failure_sentence.h).
FailureKind failureKind(const std::exception& failure);

// The next step for `kind`; `linesShown`: the player's console lines are
// shown after it.
std::optional<std::string> nextStep(FailureKind kind, bool linesShown = false);

// The heading over the player's own refusal line: "The Roku refused the
// channel file." for a refusal, none for any other result.
std::optional<std::string> refusalHeading(const InstallResult& result);

// The player's own line under the heading: the result's message, none when
// it is the heading itself (a refusal the player did not word).
std::optional<std::string> refusalLine(const InstallResult& result);

}  // namespace roku
