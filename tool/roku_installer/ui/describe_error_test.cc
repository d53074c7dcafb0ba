// The sentence for each kind of failure, and the next step after it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "roku/package/release_download.h"
#include "roku/roku_exception.h"
#include "ui/describe_error.h"

namespace ui {
namespace {

// Runs both overloads on each failure and expects the same sentence from them.
TEST(DescribeError, WordsEachKind) {
  struct Case {
    std::string name;
    // Throws instead of holding an exception object: a std::exception stored by value would lose
    // its derived type, which decides the sentence.
    std::function<void()> raise;
    std::string sentence;
  };
  // The message usually ends up inside the sentence, but the time limit row drops its "timed out".
  // SocketError and TlsError share one wording, while DownloadUnreachable names the download
  // server instead of the Roku.
  const std::vector<Case> cases = {
      {"own sentence", [] { throw roku::RokuException("Type the password again."); },
       "Type the password again."},
      {"connection", [] { throw platform::SocketError("connection refused"); },
       "Could not reach the Roku (connection refused). Check the address and that this computer "
       "is on the same network."},
      {"TLS is a connection failure too", [] { throw platform::TlsError("certificate refused"); },
       "Could not reach the Roku (certificate refused). Check the address and that this "
       "computer is on the same network."},
      {"download server", [] { throw roku::DownloadUnreachable("host not found"); },
       "Could not reach the download server (host not found). Check that this computer is "
       "online."},
      {"time limit", [] { throw platform::TimeoutError("timed out"); },
       "The Roku did not answer in time. Check that it is on and on the same network, then try "
       "again."},
      {"protocol", [] { throw platform::HttpProtocolError("too many redirections"); },
       "The network stopped: too many redirections"},
      {"malformed data", [] { throw platform::FormatError("not json"); },
       "Something went wrong: not json"},
      {"file", [] { throw platform::FileSystemError("no such file or directory"); },
       "Something went wrong: no such file or directory"},
      {"anything else", [] { throw std::logic_error("boom"); }, "Something went wrong: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // A new row's function must throw, since the expectations run only in the handler below.
      c.raise();
    } catch (const std::exception& e) {
      EXPECT_EQ(describeError(e), c.sentence);
      // current_exception() gives the failure only while a handler is active, so this call has to
      // stay inside the catch block.
      EXPECT_EQ(describeError(std::current_exception()), c.sentence);
    }
  }
}

TEST(DescribeError, NotAnException) {
  try {
    throw 42;
  } catch (...) {
    // rfind with position 0 looks for the prefix at the start only, and gives 0 when it is there
    // and npos otherwise. The int 42 is no std::exception, so it takes the catch-all branch.
    EXPECT_EQ(describeError(std::current_exception()).rfind("Something went wrong: ", 0), 0u);
    // The next step of any other failure.
    EXPECT_EQ(describeNextStep(std::current_exception()),
              "Try again. If it happens again, ask for help and send this message.");
  }
}

// The page's next step is the failure kind's (roku/sentences/next_step.h):
// none where the sentence says it.
TEST(DescribeError, TheNextStepFollowsTheKind) {
  try {
    throw roku::DownloadUnreachable("host not found");
  } catch (...) {
    // Comparing an optional with a text holds only if it has a value, so this also checks that
    // there is a next step.
    EXPECT_EQ(describeNextStep(std::current_exception()),
              "If you have the channel file, start the installer with --zip FILE to install it "
              "without the download.");
  }
  try {
    throw roku::RokuException("channel.zip is not a zip file.");
  } catch (...) {
    // A RokuException brings its own sentence, so the result is an empty optional, which is
    // different from an empty string.
    EXPECT_EQ(describeNextStep(std::current_exception()), std::nullopt);
  }
}

}  // namespace
}  // namespace ui
