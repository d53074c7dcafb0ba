#include "roku_sim/ssdp_responder.h"

#include <boost/regex.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/sockets.h"

namespace sim {

std::string ssdpAnswer(std::string_view location, std::string_view serialNumber) {
  std::string out = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n";
  out += "Location: " + std::string(location) + "\r\n";
  out += "USN: uuid:roku:ecp:" + std::string(serialNumber) + "\r\n\r\n";
  return out;
}

bool isRokuSearch(std::string_view datagram) {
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

platform::Task<void> sendAnswer(std::shared_ptr<SsdpResponder::State> state, std::string answer,
                                std::string to, std::uint16_t port) {
  if (!state->reply) co_return;
  try {
    co_await state->reply->sendTo(answer, to, port);
  } catch (const platform::Failure&) {
    // A search whose sender cannot be reached goes unanswered.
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

  std::weak_ptr<State> weak = state_;
  state_->group->listen([weak](std::string_view bytes, const std::string& from,
                               std::uint16_t fromPort) {
    auto state = weak.lock();
    if (!state || !state->handler) return;
    auto answer = state->handler(bytes, from, fromPort);
    if (answer) platform::spawn(sendAnswer(state, std::move(*answer), from, fromPort));
  });
}

SsdpResponder::~SsdpResponder() { close(); }

std::uint16_t SsdpResponder::port() const { return state_->port; }

void SsdpResponder::close() {
  state_->handler = nullptr;
  if (state_->group) state_->group->close();
  if (state_->reply) state_->reply->close();
}

}  // namespace sim
