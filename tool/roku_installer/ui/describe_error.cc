#include "ui/describe_error.h"

#include "platform/errors.h"
#include "roku/release_download.h"
#include "roku/roku_exception.h"

namespace ui {

std::string describeError(const std::exception& failure) {
  const std::string m = failure.what();
  if (auto* e = dynamic_cast<const roku::RokuException*>(&failure)) return e->message();
  // Before SocketError: a download server out of reach is not the Roku.
  if (dynamic_cast<const roku::DownloadUnreachable*>(&failure)) {
    return roku::downloadUnreachableSentence(m);
  }
  if (dynamic_cast<const platform::SocketError*>(&failure)) {
    return "Could not reach the Roku (" + m +
           "). Check the address and that this computer is on the same network.";
  }
  if (dynamic_cast<const platform::TimeoutError*>(&failure)) {
    return "The Roku did not answer in time. Check that it is on and on the same network, "
           "then try again.";
  }
  if (dynamic_cast<const platform::HttpProtocolError*>(&failure)) {
    return "The network stopped: " + m;
  }
  return "Something went wrong: " + m;
}

std::string describeError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return describeError(e);
  } catch (...) {
    return "Something went wrong: unknown failure";
  }
}

}  // namespace ui
