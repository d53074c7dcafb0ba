#include "platform/tls_client.h"

#include <cctype>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"

namespace platform::tls {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

bool fromOpenSsl(const error_code& ec) { return ec.category() == asio::error::get_ssl_category(); }

// OpenSSL's text without the library's name at its end (" (SSL routines)"),
// starting in lower case.
std::string shortMessage(const error_code& ec) {
  std::string m = ec.message();
  if (!m.empty() && m.back() == ')') {
    if (const auto open = m.rfind(" ("); open != std::string::npos) m.erase(open);
  }
  if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  return m;
}

}  // namespace

struct Context::Impl {
  ssl::context context{ssl::context::tls_client};
};

Context::Context() : impl_(std::make_unique<Impl>()) {
  impl_->context.set_default_verify_paths();
  impl_->context.set_verify_mode(ssl::verify_peer);
}

Context::~Context() = default;

struct ClientStream::Impl {
  explicit Impl(ssl::context& context) : stream(loop(), context) {}
  boost::beast::ssl_stream<boost::beast::tcp_stream> stream;
};

ClientStream::ClientStream(Context& context)
    : impl_(std::make_unique<Impl>(context.impl_->context)) {}

ClientStream::~ClientStream() = default;

boost::beast::tcp_stream& ClientStream::lowest() {
  return boost::beast::get_lowest_layer(impl_->stream);
}

ClientStream::executor_type ClientStream::get_executor() { return impl_->stream.get_executor(); }

void ClientStream::setHost(const std::string& host) {
  // OpenSSL checks the name as part of the chain's verification, so that a
  // refusal comes with its reason.
  SSL* native = impl_->stream.native_handle();
  error_code notAddress;
  asio::ip::make_address(host, notAddress);
  const bool named =
      notAddress ? SSL_set_tlsext_host_name(native, host.c_str()) == 1 &&
                       SSL_set1_host(native, host.c_str()) == 1
                 : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), host.c_str()) == 1;
  if (!named) throw TlsError("TLS failure: cannot set the server name");
}

void ClientStream::startHandshake(Done handler) {
  impl_->stream.async_handshake(ssl::stream_base::client, std::move(handler));
}

std::optional<std::string> ClientStream::handshakeFailure(const error_code& ec) const {
  if (!fromOpenSsl(ec)) return std::nullopt;
  const long verified = SSL_get_verify_result(impl_->stream.native_handle());
  if (verified != X509_V_OK) {
    return std::string("certificate refused: ") + X509_verify_cert_error_string(verified);
  }
  return "TLS failure: " + shortMessage(ec);
}

void ClientStream::startRead(std::vector<asio::mutable_buffer> buffers, Moved handler) {
  impl_->stream.async_read_some(buffers, std::move(handler));
}

void ClientStream::startWrite(std::vector<asio::const_buffer> buffers, Moved handler) {
  impl_->stream.async_write_some(buffers, std::move(handler));
}

bool isCutShort(const error_code& ec) { return ec == ssl::error::stream_truncated; }

std::optional<std::string> failureText(const error_code& ec) {
  if (!fromOpenSsl(ec)) return std::nullopt;
  return "TLS failure: " + shortMessage(ec);
}

}  // namespace platform::tls
