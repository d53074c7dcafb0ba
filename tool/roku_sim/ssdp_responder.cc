#include "roku_sim/ssdp_responder.h"

#include <boost/regex.hpp>

#include "platform/errors.h"

namespace sim {

std::string ssdpAnswer(std::string_view ecpAddress, std::uint16_t ecpPort,
                       std::string_view serialNumber) {
  std::string out = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n";
  out += "Location: http://" + std::string(ecpAddress) + ":" + std::to_string(ecpPort) + "/\r\n";
  out += "USN: uuid:roku:ecp:" + std::string(serialNumber) + "\r\n\r\n";
  return out;
}

bool isRokuSearch(std::string_view datagram) {
  static const boost::regex start(R"(\AM-SEARCH\s+\*\s+HTTP/1\.[01]\r?\n)", boost::regex::perl);
  static const boost::regex st(R"(^ST:[ \t]*(roku:ecp|ssdp:all)[ \t]*\r?$)",
                               boost::regex::perl | boost::regex::icase);
  static const boost::regex man(R"(^MAN:[ \t]*"ssdp:discover"[ \t]*\r?$)",
                                boost::regex::perl | boost::regex::icase);
  const std::string text(datagram);
  return boost::regex_search(text, start) && boost::regex_search(text, st) &&
         boost::regex_search(text, man);
}

struct SsdpResponder::State {
  int answered = 0;
};

SsdpResponder::SsdpResponder(Options options) : state_(std::make_shared<State>()) {
  throw platform::SocketError("ssdp is not available in this build");
}

SsdpResponder::~SsdpResponder() = default;

int SsdpResponder::answered() const { return state_->answered; }

}  // namespace sim
