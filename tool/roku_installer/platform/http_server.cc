#include "platform/http_server.h"

#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace platform {
namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kChunkSize = 64 * 1024;
// A connection that sends no complete request head for this long is closed.
constexpr auto kIdleLimit = std::chrono::seconds(120);

}  // namespace

struct HttpServer::State {
  explicit State(Handler h) : acceptor(loop()), handler(std::move(h)) {}
  tcp::acceptor acceptor;
  Handler handler;
  bool closed = false;
  std::set<beast::tcp_stream*> live;
  std::uint16_t port = 0;
};

namespace {

class Exchange final : public HttpExchange {
 public:
  Exchange(beast::tcp_stream& stream, beast::flat_buffer& buffer,
           http::request_parser<http::buffer_body>& parser)
      : stream_(stream), buffer_(buffer), parser_(parser) {
    const auto& req = parser_.get();
    method_ = std::string(req.method_string());
    target_ = std::string(req.target());
    if (auto parsed = boost::urls::parse_origin_form(target_)) {
      url_ = *parsed;
      valid_ = true;
    }
  }

  const std::string& method() const override { return method_; }
  const std::string& target() const override { return target_; }

  std::string path() const override {
    if (!valid_) {
      return target_.substr(0, target_.find('?'));
    }
    return std::string(url_.encoded_path());
  }

  std::optional<std::string> query(std::string_view name) const override {
    if (!valid_) return std::nullopt;
    for (const auto& p : url_.params()) {
      if (p.key == name) return std::string(p.has_value ? p.value : std::string());
    }
    return std::nullopt;
  }

  std::optional<std::string> header(std::string_view name) const override {
    const auto& fields = parser_.get().base();
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return std::string(it->value());
  }

  std::vector<std::pair<std::string, std::string>> headers() const override {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : parser_.get().base()) {
      out.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    return out;
  }

  Task<std::optional<Bytes>> readChunk() override {
    while (!parser_.is_done()) {
      auto& body = parser_.get().body();
      body.data = chunk_.data();
      body.size = chunk_.size();
      stream_.expires_after(kIdleLimit);
      auto [ec, n] = co_await http::async_read(stream_, buffer_, parser_, kAwait);
      stream_.expires_never();
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        broken_ = true;
        throw SocketError("the request body could not be read: " + ec.message());
      }
      const std::size_t got = chunk_.size() - body.size;
      if (got > 0) co_return Bytes(chunk_.data(), got);
    }
    co_return std::nullopt;
  }

  Task<Bytes> readAll() override {
    Bytes out;
    for (;;) {
      auto chunk = co_await readChunk();
      if (!chunk) break;
      out += *chunk;
    }
    co_return out;
  }

  std::string remoteAddress() const override {
    boost::system::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    return ec ? std::string() : ep.address().to_string();
  }

  void setStatus(int status) override { status_ = status; }

  void setHeader(std::string_view name, std::string_view value) override {
    headers_.emplace_back(name, value);
  }

  Task<void> send(Bytes body) override {
    if (sent_) throw std::logic_error("response already sent");
    sent_ = true;
    http::response<http::string_body> res;
    res.version(11);
    res.result(static_cast<unsigned>(status_));
    for (const auto& [name, value] : headers_) res.insert(name, value);
    res.body() = std::move(body);
    res.keep_alive(keepAlive());
    res.prepare_payload();
    auto [ec, n] = co_await http::async_write(stream_, res, kAwait);
    if (ec) {
      broken_ = true;
      throw SocketError("the reply could not be sent: " + ec.message());
    }
  }

  Task<void> sendRaw(std::string_view bytes) override {
    sent_ = true;
    raw_ = true;
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(bytes), kAwait);
    if (ec) broken_ = true;
  }

  void reset() override {
    sent_ = true;
    broken_ = true;
    boost::system::error_code ec;
    stream_.socket().set_option(asio::socket_base::linger(true, 0), ec);
    stream_.socket().close(ec);
  }

  bool sent() const override { return sent_; }

  bool keepAlive() const { return parser_.get().keep_alive() && parser_.is_done(); }
  bool reusable() const { return sent_ && !raw_ && !broken_ && keepAlive(); }

 private:
  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  http::request_parser<http::buffer_body>& parser_;
  std::string method_;
  std::string target_;
  boost::urls::url_view url_;
  bool valid_ = false;
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool sent_ = false;
  bool raw_ = false;
  bool broken_ = false;
  std::array<char, kChunkSize> chunk_{};
};

Task<void> serveConnection(std::shared_ptr<HttpServer::State> state, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  state->live.insert(&stream);
  struct Unregister {
    HttpServer::State& state;
    beast::tcp_stream* stream;
    ~Unregister() { state.live.erase(stream); }
  } unregister{*state, &stream};

  beast::flat_buffer buffer;
  // Beast reads no more than the buffer's free capacity (at least 512 bytes)
  // at a time: without room, a large body arrives in 512-byte reads.
  buffer.reserve(kChunkSize);
  while (!state->closed) {
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    stream.expires_after(kIdleLimit);
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kAwait);
    stream.expires_never();
    if (ec || state->closed) break;

    // Lets the handler read a body that waits for "100 Continue".
    if (parser.get()[http::field::expect] == "100-continue") {
      http::response<http::empty_body> cont{http::status::continue_, 11};
      auto [cec, cn] = co_await http::async_write(stream, cont, kAwait);
      if (cec) break;
    }

    auto exchange = std::make_unique<Exchange>(stream, buffer, parser);
    try {
      co_await state->handler(*exchange);
      if (!exchange->sent() && !state->closed) {
        exchange->setStatus(500);
        co_await exchange->send({});
      }
    } catch (...) {
      break;
    }
    if (!exchange->reusable()) break;
  }
  // A lingering close: the peer may still be sending a body nobody read, and
  // closing with unread data would reset the connection and could destroy the
  // reply in flight. Stop sending, drain a little, then close.
  boost::system::error_code ignored;
  if (!state->closed) {
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> scratch;
    std::size_t drained = 0;
    while (drained < 1024 * 1024 && !state->closed) {
      stream.expires_after(std::chrono::milliseconds(500));
      auto [rec, got] = co_await stream.async_read_some(asio::buffer(scratch), kAwait);
      if (rec) break;
      drained += got;
    }
  }
  stream.socket().close(ignored);
}

Task<void> acceptLoop(std::shared_ptr<HttpServer::State> state) {
  while (!state->closed) {
    auto [ec, socket] = co_await state->acceptor.async_accept(kAwait);
    if (state->closed) break;
    if (ec) {
      if (ec == asio::error::operation_aborted) break;
      // Out of descriptors and the like: wait a moment, keep serving.
      co_await sleep(std::chrono::milliseconds(50));
      continue;
    }
    asio::co_spawn(loop(), serveConnection(state, std::move(socket)),
                   [](std::exception_ptr) {});
  }
}

}  // namespace

HttpServer::HttpServer(std::string_view address, std::uint16_t port, Handler handler)
    : state_(std::make_shared<State>(std::move(handler))) {
  boost::system::error_code ec;
  const auto addr = asio::ip::make_address(address, ec);
  if (ec) throw SocketError("not an address: " + std::string(address));
  const tcp::endpoint endpoint(addr, port);
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw SocketError("cannot listen on " + std::string(address) + ":" + std::to_string(port) +
                      ": " + ec.message());
  }
  state_->port = acceptor.local_endpoint().port();
}

HttpServer::~HttpServer() {
  if (!state_->closed) {
    state_->closed = true;
    boost::system::error_code ec;
    state_->acceptor.close(ec);
    for (auto* s : std::vector<beast::tcp_stream*>(state_->live.begin(), state_->live.end())) {
      s->socket().close(ec);
    }
  }
}

std::uint16_t HttpServer::port() const { return state_->port; }

void HttpServer::start() {
  asio::co_spawn(loop(), acceptLoop(state_), [](std::exception_ptr) {});
}

Task<void> HttpServer::close() {
  if (state_->closed) co_return;
  state_->closed = true;
  boost::system::error_code ec;
  state_->acceptor.close(ec);
  for (auto* s : std::vector<beast::tcp_stream*>(state_->live.begin(), state_->live.end())) {
    s->socket().shutdown(tcp::socket::shutdown_both, ec);
    s->socket().close(ec);
  }
  // Let the cut connections' tasks see their errors before returning.
  co_await sleep(Duration::zero());
}

}  // namespace platform
