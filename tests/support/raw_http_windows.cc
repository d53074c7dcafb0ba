// blockingExchange() over Winsock (raw_http_posix.cc is the POSIX form; the
// rest is raw_http.cc). Winsock is already started: Asio starts it when the
// program starts.
#include <winsock2.h>

#include "support/raw_http.h"

namespace testing_support {

std::string blockingExchange(std::uint16_t port, const std::string& request) {
  std::string received;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return received;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const DWORD limit = 10000;  // milliseconds
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      const int n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    for (;;) {
      const int n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::closesocket(s);
  return received;
}

}  // namespace testing_support
