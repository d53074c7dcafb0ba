#include "platform/proxy_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace platform {
namespace {

ProxyEndpoint at(std::string host, std::uint16_t port) {
  return {.host = std::move(host), .port = port};
}

ProxyEndpoint withUser(ProxyEndpoint proxy, std::string user, std::string password) {
  proxy.user = std::move(user);
  proxy.password = std::move(password);
  return proxy;
}

TEST(ProxyFor, TheProxySettingAndNoProxyDecideAsCurlDoes) {
  struct Case {
    std::string what;
    std::string httpsProxy;
    std::string noProxy;
    std::string host;
    std::optional<ProxyEndpoint> proxy;
  };
  const std::string host = "releases.example.com";
  const std::vector<Case> cases = {
      {"no setting: direct", "", "", host, std::nullopt},
      {"only blanks: direct", "  ", "", host, std::nullopt},
      {"host and port", "http://proxy.lan:3128", "", host, at("proxy.lan", 3128)},
      {"no port: curl's 1080", "http://proxy.lan", "", host, at("proxy.lan", 1080)},
      {"an empty port: 1080", "http://proxy.lan:", "", host, at("proxy.lan", 1080)},
      {"no scheme: http", "proxy.lan:8080", "", host, at("proxy.lan", 8080)},
      {"a scheme in capitals, a path, blanks around", " HTTP://proxy.lan:8080/ ", "", host,
       at("proxy.lan", 8080)},
      {"an address", "http://10.0.0.1:3128", "", host, at("10.0.0.1", 3128)},
      {"an IPv6 address, without its brackets", "http://[fd00::1]:3128", "", host,
       at("fd00::1", 3128)},
      {"user and password, percent-decoded", "http://me%40home:p%3Ass%20w@proxy.lan:3128", "",
       host, withUser(at("proxy.lan", 3128), "me@home", "p:ss w")},
      {"a user without a password", "http://me@proxy.lan:3128", "", host,
       withUser(at("proxy.lan", 3128), "me", "")},
      {"no_proxy names the host", "http://proxy.lan:3128", "releases.example.com", host,
       std::nullopt},
      {"no_proxy names its domain", "http://proxy.lan:3128", "example.com", host, std::nullopt},
      {"no_proxy names its domain with a leading dot", "http://proxy.lan:3128", ".example.com",
       host, std::nullopt},
      {"no_proxy in another case, blanks in the list", "http://proxy.lan:3128",
       "localhost, EXAMPLE.com ,", host, std::nullopt},
      {"a trailing dot does not count", "http://proxy.lan:3128", "example.com.",
       "releases.example.com.", std::nullopt},
      {"no_proxy is *", "http://proxy.lan:3128", "*", host, std::nullopt},
      {"a suffix that is not a domain of it", "http://proxy.lan:3128", "ample.com", host,
       at("proxy.lan", 3128)},
      {"a sub-domain does not cover its parent", "http://proxy.lan:3128",
       "www.releases.example.com", host, at("proxy.lan", 3128)},
      {"other hosts only", "http://proxy.lan:3128", "localhost,127.0.0.1,.lan", host,
       at("proxy.lan", 3128)},
      {"an address only itself", "http://proxy.lan:3128", "0.0.1", "10.0.0.1",
       at("proxy.lan", 3128)},
      {"an address listed", "http://proxy.lan:3128", "10.0.0.1", "10.0.0.1", std::nullopt},
      {"an IPv6 address listed in brackets", "http://proxy.lan:3128", "[::1]", "::1",
       std::nullopt},
      // A setting that cannot be used is not read for a host that goes
      // direct anyway.
      {"a broken setting, but the host goes direct", "socks5://proxy.lan", "example.com", host,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(proxyFor({.httpsProxy = c.httpsProxy, .noProxy = c.noProxy}, c.host), c.proxy);
  }
}

TEST(ProxyFor, ASettingThatCannotBeUsedSaysWhyWithoutRepeatingIt) {
  struct Case {
    std::string setting;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"socks5://me:secret@proxy.lan:1080", "only http:// proxies are supported, not socks5://"},
      {"https://me:secret@proxy.lan:443", "only http:// proxies are supported, not https://"},
      {"http://me:secret@:3128", "it names no host"},
      {"http://me:secret@proxy.lan:99999", "its port is not a number from 1 to 65535"},
      {"http://me:secret@proxy.lan:0", "its port is not a number from 1 to 65535"},
      {"http://me:secret@proxy lan:3128", "it is not of the form http://host:port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    try {
      proxyFor({.httpsProxy = c.setting}, "releases.example.com");
      ADD_FAILURE() << "no failure";
    } catch (const SocketError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text, "the https_proxy setting is not a usable proxy address: " + c.reason);
      EXPECT_EQ(text.find("secret"), std::string::npos);
    }
  }
}

TEST(ProxyFor, BasicAuthorizationIsBase64OfUserColonPassword) {
  struct Case {
    std::string user;
    std::string password;
    std::string header;
  };
  // RFC 7617's example, and each length modulo 3.
  const std::vector<Case> cases = {
      {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"me", "", "Basic bWU6"},
      {"me", "p", "Basic bWU6cA=="},
      {"me", "pw", "Basic bWU6cHc="},
      {"me@home", "p:ss w", "Basic bWVAaG9tZTpwOnNzIHc="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(basicAuthorization(withUser(at("proxy.lan", 3128), c.user, c.password)), c.header);
  }
}

}  // namespace
}  // namespace platform
