// The Windows build's HTTP client has no TLS (tls_client.h): an https address
// fails at once, before any look-up or connection.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_client.h"

namespace platform {
namespace {

TEST(HttpClientWithoutTls, RefusesHttpsBeforeLookingTheHostUp) {
  HttpClient http;
  // Nothing listens on the first; the second has no address anywhere. Either
  // failure would show that the client went further than it should.
  for (const char* url : {"https://127.0.0.1:1/", "https://no-such-host.invalid/feed.json"}) {
    try {
      run(http.open("GET", url));
      ADD_FAILURE() << "opened " << url;
    } catch (const TlsError& e) {
      EXPECT_EQ(std::string(e.what()), "TLS failure: https is not available in this client") << url;
    }
  }
}

}  // namespace
}  // namespace platform
