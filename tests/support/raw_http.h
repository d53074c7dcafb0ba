// HTTP/1.1 by hand over a loopback connection, for tests that send what a
// client library would not (broken heads, odd framings) to a server running
// on the program's event loop.
//
// rawExchange() connects to 127.0.0.1:port from another thread, sends the
// bytes and reads until the server closes the connection (or 10 seconds pass
// without a byte); meanwhile it runs the loop, so that the server answers. It
// gives whatever came back: nothing when the connection was refused, what
// came before a reset when the server cut it. blockingExchange() is the same
// without running the loop, for a server on another thread or process.
// The system's part is raw_http_posix.cc or raw_http_windows.cc.
#pragma once

#include <cstdint>
#include <string>

#include "support/http_reply.h"

namespace testing_support {

std::string rawExchange(std::uint16_t port, std::string request);
std::string blockingExchange(std::uint16_t port, const std::string& request);

// The first reply in `text`: status, headers and everything after the head as
// the body. A text that does not start with an HTTP/1.1 head gives status 0.
Reply parseRaw(const std::string& text);

}  // namespace testing_support
