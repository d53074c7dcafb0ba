/*
 * Sorts a failure into a FailureKind and gives the advice that goes with that kind. One
 * failureKind() overload reads the player's answer to an upload, the other the class of an
 * exception; both feed nextStep(). refusalHeading() and refusalLine() split a refusal into the
 * program's words and the player's own, and both rest on the same sorting.
 */
#include "roku/sentences/next_step.h"

#include "platform/errors.h"
#include "roku/package/release_download.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

template <class Kind>
bool is(const std::exception& failure) {
  // The pointer form gives null on a mismatch instead of throwing, and it also accepts classes
  // derived from Kind.
  return dynamic_cast<const Kind*>(&failure) != nullptr;
}

}  // namespace

FailureKind failureKind(const InstallResult& result) {
  if (result.updateCheckDue()) return FailureKind::updateCheckDue;
  // A failed unpacking is told by its message, so it has to be singled out before the final
  // return, which would call it a refusal.
  if (result.message() == InstallResult::kUnpackFailed.message()) return FailureKind::unpackFailed;
  if (result.outcome() == InstallOutcome::unknown) return FailureKind::unknownAnswer;
  // Whatever is left counts as refused. A success is not filtered out here, which is why
  // refusalHeading() asks succeeded() first.
  return FailureKind::refused;
}

FailureKind failureKind(const std::exception& failure) {
  // In the order of failure_sentence.cc: the download's failures are
  // subclasses of the Roku's.
  if (is<RokuException>(failure)) {
    // Both kinds share the class RokuException, so the text alone tells them apart. message() is a
    // std::string, so this compares characters, not pointers.
    return failure.what() == passwordRefused().message() ? FailureKind::passwordRefused
                                                         : FailureKind::worded;
  }
  if (is<DownloadUnreachable>(failure) || is<DownloadTimedOut>(failure)) {
    return FailureKind::downloadUnreachable;
  }
  if (is<platform::SocketError>(failure) || is<platform::TimeoutError>(failure)) {
    return FailureKind::rokuUnreachable;
  }
  if (is<platform::HttpProtocolError>(failure)) return FailureKind::networkStopped;
  // Takes file and data errors as well as programming errors, so even a failure that terminal mode
  // does not word has a kind.
  return FailureKind::other;
}

std::optional<std::string> nextStep(FailureKind kind, bool linesShown) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a FailureKind is added.
  switch (kind) {
    case FailureKind::refused:
      return linesShown ? "This channel file has a fault; ask whoever gave it to you for a new "
                          "one, and send them the lines below."
                        : "This channel file has a fault; ask whoever gave it to you for a new "
                          "one.";
    case FailureKind::unpackFailed:
      return "Download or copy the channel file again, then try again.";
    case FailureKind::unknownAnswer:
      return "Try again. If the Roku answers the same, install the file by hand (see \"Install "
             "by hand\" in the guide).";
    case FailureKind::downloadUnreachable:
      return "If you have the channel file, start the installer with --zip FILE to install it "
             "without the download.";
    case FailureKind::networkStopped:
      // A broken reply from the download server reads the same: the step
      // names both ends.
      return "Try again. If it stops again, check this computer's connection and the Roku's "
             "address (Settings > Network > About).";
    case FailureKind::other:
      return "Try again. If it happens again, ask for help and send this message.";
    case FailureKind::updateCheckDue:
    case FailureKind::passwordRefused:
    case FailureKind::rokuUnreachable:
    case FailureKind::worded:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> refusalHeading(const InstallResult& result) {
  if (result.succeeded() || failureKind(result) != FailureKind::refused) return std::nullopt;
  return InstallResult::kFailed.message();
}

std::optional<std::string> refusalLine(const InstallResult& result) {
  // "Install Failure: Compilation Failed." differs from the heading and is returned; kFailed
  // carries the heading's own text and gives none, so the same sentence is not shown twice.
  if (!refusalHeading(result) || result.message() == InstallResult::kFailed.message()) {
    return std::nullopt;
  }
  return result.message();
}

}  // namespace roku
