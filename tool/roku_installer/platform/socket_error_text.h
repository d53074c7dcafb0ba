// The words for a socket's failure, the same on every system.
//
// The sockets (sockets.h) and the HTTP client (http_client.h) put these words
// in their SocketError, and the front ends put those inside their own
// sentences, so a connection a player refuses reads "connection refused" on
// Linux and on Windows alike.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace platform {

// A short, lower-case wording of a socket or name look-up error. The common
// network errors get the words of the POSIX C library ("address already in
// use", "connection refused", "connection reset by peer", "connection timed
// out", "network is unreachable", "no route to host", ...), which Windows
// words as long sentences of its own (and wine not at all); any other error
// is the system's own text in lower case. Never fails.
std::string socketErrorText(const boost::system::error_code& ec);

}  // namespace platform
