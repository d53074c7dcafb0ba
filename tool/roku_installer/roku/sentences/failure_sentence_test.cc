// Where the two front ends' sentences meet and where they part.
#include "roku/sentences/failure_sentence.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "roku/package/release_download.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

// Both columns of the time-out case use this one text: its row in the table ignores the failure's
// own words, so no brackets can show up even when bracketed() is passed.
const std::string kTimeOut =
    "The Roku did not answer in time. Check that it is on and on the same network, then try "
    "again.";

// Marks where the failure's own text went, so that a case shows that the
// fixed words around it are not cleaned.
std::string bracketed(std::string_view text) { return "[" + std::string(text) + "]"; }

// Runs each failure through failureSentence() twice, once per front end. The page is asked without
// a cleaning function and the terminal with bracketed(), so one table shows both which row was
// chosen and which part of the sentence came from what().
TEST(FailureSentence, BothFrontEndsWordEachKindAlikeButForProgrammingErrors) {
  struct Case {
    std::string name;
    // Throws the failure instead of holding it as a std::exception, which would slice off the
    // derived class that the table's dynamic_cast looks for.
    std::function<void()> raise;
    std::optional<std::string> page;
    // With bracketed() as the cleaning.
    std::optional<std::string> terminal;
  };
  // Several cases guard the order of the rows: the two download failures must be met before the
  // Roku's connection and time-out rows, and the file error must fall through to the general
  // platform::Failure row. The TLS case shows that a row also takes subclasses of its kind.
  const std::vector<Case> cases = {
      {.name = "own sentence, cleaned whole",
       .raise = [] { throw RokuException("Type the password again."); },
       .page = "Type the password again.",
       .terminal = "[Type the password again.]"},
      {.name = "a time-out reads the same in the terminal as on the page",
       .raise = [] { throw platform::TimeoutError("no answer in time"); },
       .page = kTimeOut,
       .terminal = kTimeOut},
      {.name = "only the connection's message is cleaned",
       .raise = [] { throw platform::TlsError("certificate refused"); },
       .page = "Could not reach the Roku (certificate refused). Check the address and that this "
               "computer is on the same network.",
       .terminal = "Could not reach the Roku ([certificate refused]). Check the address and that "
                   "this computer is on the same network."},
      {.name = "the download server is not the Roku",
       .raise = [] { throw DownloadUnreachable("host not found"); },
       .page = "Could not reach the download server (host not found). Check that this computer is "
               "online.",
       .terminal = "Could not reach the download server ([host not found]). Check that this "
                   "computer is online."},
      {.name = "a download server that keeps the program waiting is not the Roku either",
       .raise = [] { throw DownloadTimedOut("no answer in time"); },
       .page = "Could not reach the download server (no answer in time). Check that this "
               "computer is online.",
       .terminal = "Could not reach the download server ([no answer in time]). Check that this "
                   "computer is online."},
      {.name = "a broken reply",
       .raise = [] { throw platform::HttpProtocolError("too many redirections"); },
       .page = "The network stopped: too many redirections",
       .terminal = "The network stopped: [too many redirections]"},
      {.name = "a file that cannot be read",
       .raise = [] { throw platform::FileSystemError("no such file or directory"); },
       .page = "Something went wrong: no such file or directory",
       .terminal = "Something went wrong: [no such file or directory]"},
      {.name = "a programming error goes on up in the terminal",
       .raise = [] { throw std::out_of_range("vector::at"); },
       .page = "Something went wrong: vector::at",
       .terminal = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Caught by reference below, so the failure keeps its real type on the way into
      // failureSentence().
      c.raise();
    } catch (const std::exception& e) {
      // With no cleaning function given, what() goes into the sentence unchanged.
      EXPECT_EQ(failureSentence(e, FrontEnd::page), c.page);
      // For std::out_of_range the last row matches but is switched off for the terminal, so the
      // result is empty and not a sentence.
      EXPECT_EQ(failureSentence(e, FrontEnd::terminal, bracketed), c.terminal);
    }
  }
}

}  // namespace
}  // namespace roku
