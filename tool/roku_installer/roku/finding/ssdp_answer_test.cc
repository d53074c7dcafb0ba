/*
 * Checks how the host is read from an SSDP answer and when it is accepted as the sender's own.
 * Both tests walk a table and print the name of a failing case. answer() puts the line under test
 * in the middle of an otherwise ordinary reply; cases that need the header at the very start or
 * end, or after a bare line break, spell out the raw text instead.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "roku/finding/discovery.h"

namespace roku {
namespace {

struct AnswerCase {
  const char* name;
  std::string answer;
  // Empty when the answer must give no host.
  std::optional<std::string> host;
};

// The line is given without its line end, which is added here. Text with a CR LF inside makes two
// headers, as the cases with two locations do.
std::string answer(const std::string& locationLine) {
  return "HTTP/1.1 200 OK\r\n"
         "Cache-Control: max-age=3600\r\n"
         "ST: roku:ecp\r\n" +
         locationLine +
         "\r\n"
         "USN: uuid:roku:ecp:YH00AB123456\r\n"
         "\r\n";
}

TEST(ParseSsdpHost, Cases) {
  const std::vector<AnswerCase> cases = {
      {"upper case header", answer("LOCATION: http://192.168.1.40:8060/"), "192.168.1.40"},
      {"no space after the colon", answer("Location:http://192.168.1.7:8060/"), "192.168.1.7"},
      {"any white space after the colon", answer("location: \t http://10.0.0.2/"), "10.0.0.2"},
      {"https in capitals", answer("Location: HTTPS://10.0.0.3:443/x"), "10.0.0.3"},
      {"host name stops at the colon", answer("Location: http://roku-living.local:8060/"),
       "roku-living.local"},
      {"host name stops at the slash", answer("Location: http://roku.lan/dial"), "roku.lan"},
      {"host runs to white space", "Location: http://10.1.1.1 trailing", "10.1.1.1"},
      {"first line only", "location: http://10.0.0.1/", "10.0.0.1"},
      {"after a bare LF", "HTTP/1.1 200 OK\nLocation: http://10.0.0.4:8060/\n", "10.0.0.4"},
      {"after a bare CR", "HTTP/1.1 200 OK\rLocation: http://10.0.0.5:8060/\r", "10.0.0.5"},
      {"first of two", answer("Location: http://10.0.0.6/\r\nLocation: http://10.0.0.7/"),
       "10.0.0.6"},
      {"a later matching line after a bad one",
       answer("LOCATION: ftp://10.0.0.8/\r\nLOCATION: http://10.0.0.9/"), "10.0.0.9"},
      {"prefixed header name", answer("X-LOCATION: http://192.168.1.5:8060/"), std::nullopt},
      {"indented header name", answer(" LOCATION: http://192.168.1.5:8060/"), std::nullopt},
      {"other scheme", answer("LOCATION: ftp://192.168.1.5:8060/"), std::nullopt},
      {"no host", answer("LOCATION: http://:8060/"), std::nullopt},
      {"no location", answer("EXT:"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSsdpHost(c.answer), c.host) << c.name;
  }
}

TEST(SsdpAnswerHost, OnlyTheAddressTheAnswerCameFrom) {
  struct Case {
    const char* name;
    std::string location;
    std::string source;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {.name = "names itself", .location = "LOCATION: http://192.168.1.40:8060/",
       .source = "192.168.1.40", .host = "192.168.1.40"},
      {.name = "names another address", .location = "LOCATION: http://192.168.1.41:8060/",
       .source = "192.168.1.40", .host = std::nullopt},
      {.name = "names an address that only begins the same",
       .location = "LOCATION: http://192.168.1.4:8060/", .source = "192.168.1.40",
       .host = std::nullopt},
      {.name = "names a host name", .location = "LOCATION: http://roku.lan:8060/",
       .source = "192.168.1.40", .host = std::nullopt},
      {.name = "names itself with leading zeros",
       .location = "LOCATION: http://192.168.001.040:8060/", .source = "192.168.1.40",
       .host = std::nullopt},
      {.name = "names nothing", .location = "EXT:", .source = "192.168.1.40",
       .host = std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ssdpAnswerHost(answer(c.location), c.source), c.host) << c.name;
  }
}

}  // namespace
}  // namespace roku
