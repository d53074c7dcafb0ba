// Whether an https request goes through a proxy, decided from the settings
// that curl and most command-line programs read, so that a user behind a
// proxy sets it once for all of them:
//
//   https_proxy (or HTTPS_PROXY when it is unset or empty):
//       http://[user[:password]@]host[:port]   the scheme may be left out;
//       the port is 1080 when none is given (as curl); user and password are
//       percent-decoded; a path after the port is ignored.
//   no_proxy (or NO_PROXY when it is unset or empty):
//       a comma-separated list of host names, domain suffixes and addresses
//       that go direct; a leading dot is optional (".example.com" and
//       "example.com" both cover example.com and www.example.com); "*"
//       covers every host. Names are compared without regard to case, and a
//       trailing dot does not count.
//
// proxyFor is pure: the caller reads the variables (proxyVariables(), the
// environment) and gives them. Only the release download reads them: the
// players are on the local network, never behind a proxy.
//
// Failures: a proxy setting that cannot be used fails with SocketError
// "the https_proxy setting is not a usable proxy address: REASON", where
// REASON names what is wrong but never repeats the setting, which may hold
// a password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The variables as they are set; empty: not set.
struct ProxyVariables {
  std::string httpsProxy = {};
  std::string noProxy = {};
};

// The proxy a request goes through.
struct ProxyEndpoint {
  std::string host;  // a name or an address, without brackets
  std::uint16_t port = 1080;
  // The user and password, decoded, when the address names a user.
  std::optional<std::string> user = std::nullopt;
  std::string password = {};

  bool operator==(const ProxyEndpoint&) const = default;
};

// https_proxy/HTTPS_PROXY and no_proxy/NO_PROXY from the environment, the
// lower-case name first (as curl).
ProxyVariables proxyVariables();

// The proxy for a request to `host` (a name or an address, without
// brackets); none when it goes direct.
std::optional<ProxyEndpoint> proxyFor(const ProxyVariables& variables, std::string_view host);

// The value of the Proxy-Authorization header for the proxy's user:
// "Basic " and base64 of "user:password".
std::string basicAuthorization(const ProxyEndpoint& proxy);

}  // namespace platform
