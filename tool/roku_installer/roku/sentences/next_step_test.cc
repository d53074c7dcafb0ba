// Each failure kind's next step, as both front ends say it after the
// failure's sentence.
#include "roku/sentences/next_step.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "roku/package/release_download.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

// Expected just where a case says that console lines follow; without them the sentence ends after
// "a new one".
const std::string kFaultWithLines =
    "This channel file has a fault; ask whoever gave it to you for a new one, and send them the "
    "lines below.";
// Shared by the file error and the programming error, which both end up as FailureKind::other.
const std::string kTryAgainOrAsk =
    "Try again. If it happens again, ask for help and send this message.";

// Throws each failure, sorts it with failureKind() and compares the advice that nextStep() gives
// for that kind. Kind and step are checked separately, because several kinds have no step and an
// empty step alone would not show which one was chosen.
TEST(NextStep, EachFailureRaisedOnTheWayHasItsKindAndStep) {
  struct Case {
    std::string name;
    // A function that throws keeps the failure's real class, which failureKind() needs for its
    // dynamic_cast tests.
    std::function<void()> raise;
    FailureKind kind;
    std::optional<std::string> step;
  };
  // The first two cases are both RokuExceptions and differ in their text alone, which is what
  // separates worded from passwordRefused. The two download cases must not land in
  // rokuUnreachable, where the user would get no step at all.
  const std::vector<Case> cases = {
      {.name = "the program's own sentence says what to do itself",
       .raise = [] { throw RokuException("channel.zip is damaged or incomplete. Download or copy it again."); },
       .kind = FailureKind::worded,
       .step = std::nullopt},
      {.name = "a refused password is told by its sentence alone",
       .raise = [] { throw passwordRefused(); },
       .kind = FailureKind::passwordRefused,
       .step = std::nullopt},
      {.name = "a download server out of reach (or a build whose host does not exist)",
       .raise = [] { throw DownloadUnreachable("host not found"); },
       .kind = FailureKind::downloadUnreachable,
       .step = "If you have the channel file, start the installer with --zip FILE to install it "
               "without the download."},
      {.name = "a download server that keeps the program waiting is no Roku time-out",
       .raise = [] { throw DownloadTimedOut("no answer in time"); },
       .kind = FailureKind::downloadUnreachable,
       .step = "If you have the channel file, start the installer with --zip FILE to install it "
               "without the download."},
      {.name = "a Roku out of reach: its sentence names the checks",
       .raise = [] { throw platform::TlsError("certificate refused"); },
       .kind = FailureKind::rokuUnreachable,
       .step = std::nullopt},
      {.name = "a Roku that does not answer in time",
       .raise = [] { throw platform::TimeoutError("no answer in time"); },
       .kind = FailureKind::rokuUnreachable,
       .step = std::nullopt},
      {.name = "a reply that broke off",
       .raise = [] { throw platform::HttpProtocolError("body limit exceeded"); },
       .kind = FailureKind::networkStopped,
       .step = "Try again. If it stops again, check this computer's connection and the Roku's "
               "address (Settings > Network > About)."},
      {.name = "a file that cannot be read",
       .raise = [] { throw platform::FileSystemError("permission denied"); },
       .kind = FailureKind::other,
       .step = kTryAgainOrAsk},
      {.name = "a programming error",
       .raise = [] { throw std::logic_error("bad index"); },
       .kind = FailureKind::other,
       .step = kTryAgainOrAsk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      // Reached when a case throws nothing. FAIL() returns from the test, so the cases after it
      // are not run.
      FAIL() << "nothing raised";
    } catch (const std::exception& e) {
      EXPECT_EQ(failureKind(e), c.kind);
      // linesShown is left at false, which makes no difference here: it changes the step for
      // refused alone, and no exception is sorted as that.
      EXPECT_EQ(nextStep(failureKind(e)), c.step);
    }
  }
}

// Takes results of an upload instead of exceptions and checks the four parts shown to the user
// together: kind, heading, the player's line and step. Just a refusal has a heading, and the line
// depends on the heading.
TEST(NextStep, EachRefusalOfThePlayerHasItsHeadingLineAndStep) {
  struct Case {
    std::string name;
    InstallResult result;
    // Passed on to nextStep(); the result itself does not say whether console lines are shown.
    bool linesShown;
    FailureKind kind;
    std::optional<std::string> heading;
    std::optional<std::string> line;
    std::optional<std::string> step;
  };
  // Written out instead of taken from InstallResult::kFailed, so that a change to that message
  // makes the test fail.
  const std::string kRefused = "The Roku refused the channel file.";
  // The first two cases hold the same result and differ in linesShown, so just the step may change
  // between them. In the third the message equals the heading: the line disappears, but the kind
  // and the advice stay those of a refusal.
  const std::vector<Case> cases = {
      {.name = "the player's own line goes under the program's heading",
       .result = InstallResult(InstallOutcome::failed, "Install Failure: Compilation Failed."),
       .linesShown = true,
       .kind = FailureKind::refused,
       .heading = kRefused,
       .line = "Install Failure: Compilation Failed.",
       .step = kFaultWithLines},
      {.name = "without console lines there is nothing to send",
       .result = InstallResult(InstallOutcome::failed, "Install Failure: Compilation Failed."),
       .linesShown = false,
       .kind = FailureKind::refused,
       .heading = kRefused,
       .line = "Install Failure: Compilation Failed.",
       .step = "This channel file has a fault; ask whoever gave it to you for a new one."},
      {.name = "a refusal the player did not word is the heading alone",
       .result = InstallResult::kFailed,
       .linesShown = true,
       .kind = FailureKind::refused,
       .heading = kRefused,
       .line = std::nullopt,
       .step = kFaultWithLines},
      {.name = "a package the player cannot unpack is damaged, not faulty",
       .result = InstallResult::kUnpackFailed,
       .linesShown = false,
       .kind = FailureKind::unpackFailed,
       .heading = std::nullopt,
       .line = std::nullopt,
       .step = "Download or copy the channel file again, then try again."},
      {.name = "a due update check says what to do itself",
       .result = InstallResult::kUpdateCheckDue,
       .linesShown = false,
       .kind = FailureKind::updateCheckDue,
       .heading = std::nullopt,
       .line = std::nullopt,
       .step = std::nullopt},
      {.name = "an answer this installer does not know",
       .result = InstallResult::kUnknown,
       .linesShown = false,
       .kind = FailureKind::unknownAnswer,
       .heading = std::nullopt,
       .line = std::nullopt,
       .step = "Try again. If the Roku answers the same, install the file by hand (see \"Install "
               "by hand\" in the guide)."},
  };
  for (const Case& c : cases) {
    // Names the case in the output of a failed check, since all cases share the same four lines of
    // checks.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureKind(c.result), c.kind);
    EXPECT_EQ(refusalHeading(c.result), c.heading);
    // Empty for two different reasons: there is no heading at all, as for kUnknown, or the message
    // is the heading itself, as for kFailed.
    EXPECT_EQ(refusalLine(c.result), c.line);
    EXPECT_EQ(nextStep(failureKind(c.result), c.linesShown), c.step);
  }
}

// FailureKind has no value for a success, so refusalHeading() must turn successes away before it
// looks at the kind. refusalLine() asks for the heading first and so gives none for them either.
TEST(NextStep, ASuccessHasNoRefusalHeading) {
  EXPECT_EQ(refusalHeading(InstallResult::kInstalled), std::nullopt);
  // A second kind of success, so the check does not hang on the one result kInstalled.
  EXPECT_EQ(refusalHeading(InstallResult::kIdentical), std::nullopt);
}

}  // namespace
}  // namespace roku
