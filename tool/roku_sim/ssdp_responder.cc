/*
 * Builds and recognises the text of SSDP messages, and runs a responder on two sockets: one
 * receives on the multicast group, the other sends from the reply address. A received datagram
 * goes to the handler kept in the shared State, and a non-empty result is passed to a coroutine
 * that sends the answers in turn. The text functions use no socket, so the handler's owner decides
 * how searches and answers are joined.
 */
#include "roku_sim/ssdp_responder.h"

#include <boost/regex.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/sockets.h"

namespace sim {

std::string ssdpAnswer(std::string_view location, std::string_view serialNumber,
                       std::string_view mac) {
  std::string out = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n";
  out += "Location: " + std::string(location) + "\r\n";
  out += "USN: uuid:roku:ecp:" + std::string(serialNumber) + "\r\n";
  if (!mac.empty()) out += "WAKEUP: MAC=" + std::string(mac) + ";Timeout=10\r\n";
  out += "\r\n";
  return out;
}

std::vector<std::string> ssdpFlood(std::string_view answer, std::string_view location,
                                   int count) {
  // Holds a NUL byte in the middle, so its length must come from sizeof; a plain C string
  // conversion would stop after two bytes.
  static const char kJunk[] = "\xff\xfe\x00\x80 not SSDP at all \xc3\x28\xed\xa0\x80";
  const std::string a(answer);
  const std::string loc(location);
  const std::string head = "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n";
  std::string big = head + "X-Padding: ";
  // Fills up to 60000 bytes in total, head included, which still fits one IPv4 UDP datagram (65507
  // bytes at most).
  big.resize(60000, 'x');
  std::vector<std::string> kinds = {
      a,
      head + "LOCATION:" + loc + "\r\n\r\n",
      head + "location:\t  " + loc + "\r\nlocation: http://127.0.0.1:1/\r\n\r\n",
      std::string(kJunk, sizeof kJunk - 1),
      head + "Location: ftp://192.0.2.1/\r\n\r\n",
      head + "Location: http://\r\n\r\n",
      head + " Location: http://192.0.2.2/\r\n\r\n",
      head + "X-Location: http://192.0.2.3/\r\n\r\n",
      "",
      std::string(1, '\0'),
      big,
  };
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  // Goes round the 11 kinds and leaves the last place for the plain answer. With count 13, i runs
  // from 0 to 11, i = 11 takes kinds[0] again, and the answer follows; with count 1 the loop adds
  // nothing.
  for (int i = 0; i + 1 < count; ++i) out.push_back(kinds[static_cast<std::size_t>(i) % kinds.size()]);
  if (count > 0) out.push_back(a);
  return out;
}

bool isRokuSearch(std::string_view datagram) {
  // \A ties the request line to the start of the datagram, while ^ and $ below also match at inner
  // line ends in Boost's Perl syntax, so ST and MAN may stand in either order. Header names ignore
  // case; the request line does not.
  static const boost::regex start(R"(\AM-SEARCH\s+\*\s+HTTP/1\.[01]\r?\n)", boost::regex::perl);
  static const boost::regex st(R"(^ST:[ \t]*(roku:ecp|ssdp:all)[ \t]*\r?$)",
                               boost::regex::perl | boost::regex::icase);
  static const boost::regex man(R"re(^MAN:[ \t]*"ssdp:discover"[ \t]*\r?$)re",
                                boost::regex::perl | boost::regex::icase);
  const std::string text(datagram);
  return boost::regex_search(text, start) && boost::regex_search(text, st) &&
         boost::regex_search(text, man);
}

struct SsdpResponder::State {
  std::unique_ptr<platform::UdpSocket> group;
  std::unique_ptr<platform::UdpSocket> reply;
  Handler handler;
  std::uint16_t port = 0;
};

namespace {

// Takes its arguments by value because it can outlive the callback that spawned it; the shared
// pointer keeps the sockets alive meanwhile.
platform::Task<void> sendAnswers(std::shared_ptr<SsdpResponder::State> state,
                                 std::vector<std::string> answers, std::string to,
                                 std::uint16_t port) {
  for (const std::string& answer : answers) {
    if (!state->reply) co_return;
    try {
      co_await state->reply->sendTo(answer, to, port);
    } catch (const platform::Failure&) {
      // A datagram that cannot be sent (the sender gone, a full buffer) is
      // left out.
    }
  }
}

}  // namespace

SsdpResponder::SsdpResponder(Options options, Handler handler)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  platform::UdpSocket::Options group;
  group.address = options.group;
  group.port = options.port;
  group.reuseAddress = true;
  group.joinGroup = options.group;
  group.multicastInterface = options.interfaceAddress;
  state_->group = std::make_unique<platform::UdpSocket>(group);
  state_->port = state_->group->localPort();

  platform::UdpSocket::Options reply;
  reply.address = options.replyAddress;
  state_->reply = std::make_unique<platform::UdpSocket>(reply);

  // The group socket belongs to State, so a shared pointer in its callback would make a cycle and
  // State would not be freed.
  std::weak_ptr<State> weak = state_;
  state_->group->listen([weak](std::string_view bytes, const std::string& from,
                               std::uint16_t fromPort) {
    auto state = weak.lock();
    if (!state || !state->handler) return;
    auto answers = state->handler(bytes, from, fromPort);
    if (!answers.empty()) platform::spawn(sendAnswers(state, std::move(answers), from, fromPort));
  });
}

SsdpResponder::~SsdpResponder() { close(); }

std::uint16_t SsdpResponder::port() const { return state_->port; }

void SsdpResponder::close() {
  // Cleared first, so a datagram that still arrives is dropped by the callback.
  state_->handler = nullptr;
  if (state_->group) state_->group->close();
  if (state_->reply) state_->reply->close();
}

}  // namespace sim
