#include "platform/proxy_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include "platform/errors.h"

namespace platform {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Lower case, without brackets around an address and without a trailing
// dot: the form in which host names are compared.
std::string comparable(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isAddress(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

// Whether no_proxy sends `host` direct.
bool goesDirect(std::string_view noProxy, std::string_view host) {
  const std::string name = comparable(host);
  const bool address = isAddress(name);
  while (!noProxy.empty()) {
    const auto comma = noProxy.find(',');
    std::string_view entry = trimmed(noProxy.substr(0, comma));
    noProxy = comma == std::string_view::npos ? std::string_view{} : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    const std::string wanted = comparable(entry);
    if (wanted.empty()) continue;
    if (name == wanted) return true;
    // A domain covers its sub-domains; an address only itself.
    if (!address && name.size() > wanted.size() &&
        name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0 &&
        name[name.size() - wanted.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

[[noreturn]] void unusable(const std::string& reason) {
  throw SocketError("the https_proxy setting is not a usable proxy address: " + reason);
}

ProxyEndpoint parseProxy(std::string_view setting) {
  std::string text(trimmed(setting));
  if (text.find("://") == std::string::npos) text = "http://" + text;
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) unusable("it is not of the form http://host:port");
  const auto& url = *parsed;
  if (url.scheme_id() != boost::urls::scheme::http) {
    unusable("only http:// proxies are supported, not " + std::string(url.scheme()) + "://");
  }
  ProxyEndpoint proxy;
  proxy.host = url.host_type() == boost::urls::host_type::ipv6 ? std::string(url.host_address())
                                                                : std::string(url.host());
  if (proxy.host.empty()) unusable("it names no host");
  if (url.has_port() && !url.port().empty()) {
    const std::string_view digits = url.port();
    unsigned long port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
      unusable("its port is not a number from 1 to 65535");
    }
    proxy.port = static_cast<std::uint16_t>(port);
  }
  if (url.has_userinfo()) {
    proxy.user = std::string(url.user());
    proxy.password = std::string(url.password());
  }
  return proxy;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out.push_back(j <= n ? kDigits[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
  }
  return out;
}

// The first of the two variables that is set and not empty.
std::string firstSet(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

ProxyVariables proxyVariables() {
  return {.httpsProxy = firstSet("https_proxy", "HTTPS_PROXY"),
          .noProxy = firstSet("no_proxy", "NO_PROXY")};
}

std::optional<ProxyEndpoint> proxyFor(const ProxyVariables& variables, std::string_view host) {
  if (trimmed(variables.httpsProxy).empty()) return std::nullopt;
  if (goesDirect(variables.noProxy, host)) return std::nullopt;
  return parseProxy(variables.httpsProxy);
}

std::string basicAuthorization(const ProxyEndpoint& proxy) {
  return "Basic " + base64(proxy.user.value_or("") + ":" + proxy.password);
}

}  // namespace platform
