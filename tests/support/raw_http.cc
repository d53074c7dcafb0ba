// What the raw HTTP exchange does the same on every system: the thread
// beside the loop, and reading the reply. The socket calls are
// raw_http_posix.cc's or raw_http_windows.cc's.
#include "support/raw_http.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event_loop.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

platform::Task<void> runUntil(const std::atomic<bool>& done) {
  while (!done.load()) co_await platform::sleep(2ms);
}

}  // namespace

std::string rawExchange(std::uint16_t port, std::string request) {
  std::atomic<bool> finished{false};
  std::string received;
  std::thread client([&] {
    received = blockingExchange(port, request);
    finished = true;
  });
  platform::run(runUntil(finished));
  client.join();
  return received;
}

Reply parseRaw(const std::string& text) {
  Reply reply;
  const auto headEnd = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  std::size_t line = text.find("\r\n") + 2;
  while (line < headEnd) {
    const auto end = text.find("\r\n", line);
    const auto colon = text.find(':', line);
    reply.headers.emplace_back(text.substr(line, colon - line),
                               text.substr(colon + 2, end - colon - 2));
    line = end + 2;
  }
  reply.body = text.substr(headEnd + 4);
  return reply;
}

}  // namespace testing_support
