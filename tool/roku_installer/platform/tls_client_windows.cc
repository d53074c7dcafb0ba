#include "platform/tls_client.h"

#include "platform/errors.h"

// No TLS in the Windows build's HTTP client (see tls_client.h): making a
// Context fails, so no stream can exist, and no error is a TLS error.

namespace platform::tls {
namespace {

[[noreturn]] void unavailable() {
  throw TlsError("TLS failure: https is not available in this client");
}

}  // namespace

struct Context::Impl {};

Context::Context() { unavailable(); }
Context::~Context() = default;

// Never reached: a stream needs a Context.
struct ClientStream::Impl {};

ClientStream::ClientStream(Context&) { unavailable(); }
ClientStream::~ClientStream() = default;
boost::beast::tcp_stream& ClientStream::lowest() { unavailable(); }
ClientStream::executor_type ClientStream::get_executor() { unavailable(); }
void ClientStream::setHost(const std::string&) { unavailable(); }
void ClientStream::startHandshake(Done) { unavailable(); }
std::optional<std::string> ClientStream::handshakeFailure(const error_code&) const {
  return std::nullopt;
}
void ClientStream::startRead(std::vector<boost::asio::mutable_buffer>, Moved) { unavailable(); }
void ClientStream::startWrite(std::vector<boost::asio::const_buffer>, Moved) { unavailable(); }

bool isCutShort(const error_code&) { return false; }

std::optional<std::string> failureText(const error_code&) { return std::nullopt; }

}  // namespace platform::tls
