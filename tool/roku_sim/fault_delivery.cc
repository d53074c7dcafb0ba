#include "roku_sim/fault_delivery.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

#include "platform/event_loop.h"

namespace sim {
namespace {

std::uint64_t generationOf(const SimulatedPlayer::Impl& p, Service s) {
  return s == Service::ecp ? p.ecpGeneration : p.installerGeneration;
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The body with bytes that are not UTF-8 (a lone continuation byte, a cut-off
// sequence and 0xFF) in its middle.
Bytes spoilUtf8(Bytes body) {
  const std::string_view bad = "\x80\xC3(\xFF";
  if (body.empty()) return Bytes(bad);
  body.insert(body.size() / 2, bad);
  return body;
}

// The reply's head, padded to `padding` bytes with filler headers, framed by
// `framing` (a Content-Length or Transfer-Encoding line).
std::string rawHead(const Reply& reply, std::size_t padding, const std::string& framing) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     reasonPhrase(reply.status) + "\r\n";
  for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
  const std::string filler(8000, 'x');
  for (std::size_t i = 0; head.size() < padding; ++i) {
    head += "X-Padding-" + std::to_string(i) + ": " + filler + "\r\n";
  }
  head += framing + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

Task<bool> pause(ImplPtr self, Service service, Duration d) {
  const auto gen = generationOf(*self, service);
  const auto end = std::chrono::steady_clock::now() + d;
  for (;;) {
    if (generationOf(*self, service) != gen) co_return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) co_return true;
    const auto left = std::chrono::duration_cast<Duration>(end - now);
    co_await platform::sleep(std::min<Duration>(left, std::chrono::milliseconds(20)));
  }
}

void setStatus(SimulatedPlayer::Impl& p, std::uint64_t id, int status, std::string fault) {
  if (Record* r = p.find(id)) {
    r->status = status;
    if (!fault.empty()) r->fault = std::move(fault);
  }
}

// The record's name for a fault, e.g. "delay,invalidUtf8".
std::string describe(const Fault& f) {
  std::vector<std::string> parts;
  if (f.reset) parts.push_back("reset");
  if (f.delay.count() > 0) parts.push_back("delay");
  if (f.status) parts.push_back("status");
  if (f.body) parts.push_back("body");
  if (f.invalidUtf8) parts.push_back("invalidUtf8");
  if (f.hugeHeadBytes > 0) parts.push_back("hugeHead");
  if (f.location) parts.push_back("location");
  if (f.announcedLength) parts.push_back("announcedLength");
  if (f.endlessChunked) parts.push_back("endlessChunked");
  if (f.stallMidBody.count() > 0) parts.push_back("stallMidBody");
  if (f.closeMidBody) parts.push_back("closeMidBody");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out.empty() ? "none" : out;
}

// Sends the reply, broken as the route's fault says.
Task<void> deliver(ImplPtr self, HttpExchange& ex, Service service, std::optional<Route> route,
                   Reply reply, std::uint64_t id) {
  const auto fault = route ? self->takeFault(*route) : std::nullopt;
  if (!fault) {
    setStatus(*self, id, reply.status, {});
    ex.setStatus(reply.status);
    for (const auto& [n, v] : reply.headers) ex.setHeader(n, v);
    // Awaited by name: see platform/task.h.
    auto sending = ex.send(std::move(reply.body));
    co_await std::move(sending);
    co_return;
  }
  const Fault& f = *fault;
  // Marked before any wait, so that a test sees a stalled request as such.
  setStatus(*self, id, 0, describe(f));
  if (f.reset) {
    ex.reset();
    co_return;
  }
  if (f.delay.count() > 0) {
    // Awaited by name: the player's pointer is copied into the task (see
    // platform/task.h).
    auto pausing = pause(self, service, f.delay);
    const bool ran = co_await std::move(pausing);
    if (!ran) co_return;
  }
  if (f.status) reply.status = *f.status;
  if (f.body) reply.body = *f.body;
  if (f.location) reply.header("Location", *f.location);
  if (f.invalidUtf8) reply.body = spoilUtf8(std::move(reply.body));
  setStatus(*self, id, reply.status, {});

  const bool cut = f.closeMidBody || f.stallMidBody.count() > 0;
  if (f.hugeHeadBytes == 0 && !cut && !f.announcedLength && !f.endlessChunked) {
    ex.setStatus(reply.status);
    for (const auto& [n, v] : reply.headers) ex.setHeader(n, v);
    // Awaited by name: see platform/task.h.
    auto sending = ex.send(std::move(reply.body));
    co_await std::move(sending);
    co_return;
  }
  if (f.endlessChunked) {
    const std::string head = rawHead(reply, f.hugeHeadBytes, "Transfer-Encoding: chunked");
    co_await ex.sendRaw(head);
    std::ostringstream size;
    size << std::hex << f.pieceBytes;
    const std::string piece = size.str() + "\r\n" + std::string(f.pieceBytes, 'x') + "\r\n";
    // A client that went away makes each write fail at once; the cap ends
    // the loop soon after.
    constexpr int kEndless = 16384;
    for (int i = 0; i < kEndless && f.pieceBytes > 0; ++i) {
      // Awaited by name: the player's pointer is copied into the task (see
      // platform/task.h).
      auto pausing = pause(self, service, f.pieceEvery);
      if (!co_await std::move(pausing)) co_return;
      co_await ex.sendRaw(piece);
    }
    co_return;
  }
  if (f.announcedLength) {
    const std::string whole =
        rawHead(reply, f.hugeHeadBytes, "Content-Length: " + std::to_string(*f.announcedLength)) +
        reply.body;
    co_await ex.sendRaw(whole);
    // Awaited by name: the player's pointer is copied into the task (see
    // platform/task.h).
    auto pausing = pause(self, service, std::chrono::hours(24));
    co_await std::move(pausing);
    co_return;
  }
  if (cut && reply.body.size() < 2) reply.body = installerPage(PageFormat::oldest, {});
  const std::string head =
      rawHead(reply, f.hugeHeadBytes, "Content-Length: " + std::to_string(reply.body.size()));
  // The bytes sent are named, not built inside the co_await: see
  // platform/task.h.
  if (!cut) {
    const std::string whole = head + reply.body;
    co_await ex.sendRaw(whole);
    co_return;
  }
  const std::size_t half = reply.body.size() / 2;
  const std::string firstHalf = head + reply.body.substr(0, half);
  co_await ex.sendRaw(firstHalf);
  if (f.stallMidBody.count() > 0) {
    // Awaited by name: the player's pointer is copied into the task (see
    // platform/task.h).
    auto pausing = pause(self, service, f.stallMidBody);
    const bool ran = co_await std::move(pausing);
    if (!ran) co_return;
  }
  if (!f.closeMidBody) co_await ex.sendRaw(std::string_view(reply.body).substr(half));
}

}  // namespace sim
