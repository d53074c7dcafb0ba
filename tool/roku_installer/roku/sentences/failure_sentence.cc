#include "roku/sentences/failure_sentence.h"

#include "platform/errors.h"
#include "roku/package/release_download.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

template <class Kind>
bool is(const std::exception& failure) {
  return dynamic_cast<const Kind*>(&failure) != nullptr;
}

struct Row {
  bool (*matches)(const std::exception&);
  // The sentence around the failure's own (cleaned) text.
  std::string (*sentence)(const std::string& text);
  bool page;      // the installer page words it so
  bool terminal;  // terminal mode words it so
};

const Row kRows[] = {
    {is<RokuException>, [](const std::string& text) { return text; }, true, true},
    // Before SocketError: a download server out of reach is not the Roku.
    {is<DownloadUnreachable>,
     [](const std::string& text) { return downloadUnreachableSentence(text); }, true, true},
    // Before TimeoutError, for the same reason.
    {is<DownloadTimedOut>,
     [](const std::string& text) { return downloadUnreachableSentence(text); }, true, true},
    {is<platform::SocketError>,
     [](const std::string& text) {
       return "Could not reach the Roku (" + text +
              "). Check the address and that this computer is on the same network.";
     },
     true, true},
    {is<platform::TimeoutError>,
     [](const std::string&) -> std::string {
       return "The Roku did not answer in time. Check that it is on and on the same network, "
              "then try again.";
     },
     true, true},
    {is<platform::HttpProtocolError>,
     [](const std::string& text) { return "The network stopped: " + text; }, true, true},
    {is<platform::Failure>,
     [](const std::string& text) { return "Something went wrong: " + text; }, true, true},
    // A programming error: the page still answers with a sentence, terminal
    // mode lets it go on up.
    {[](const std::exception&) { return true; },
     [](const std::string& text) { return "Something went wrong: " + text; }, true, false},
};

}  // namespace

std::optional<std::string> failureSentence(const std::exception& failure, FrontEnd frontEnd,
                                           const CleanText& clean) {
  for (const Row& row : kRows) {
    if (!row.matches(failure)) continue;
    if (!(frontEnd == FrontEnd::page ? row.page : row.terminal)) return std::nullopt;
    const std::string_view text = failure.what();
    return row.sentence(clean ? clean(text) : std::string(text));
  }
  return std::nullopt;
}

}  // namespace roku
