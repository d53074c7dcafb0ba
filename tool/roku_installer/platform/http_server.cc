#include "platform/http_server.h"

#include <algorithm>
#include <list>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/secret.h"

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
// What a peer still sends before a close is dropped for this long at most,
// however slowly it comes.
constexpr auto kDrainLimit = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 1024 * 1024;

}  // namespace

struct HttpServer::State {
  explicit State(Handler h) : acceptor(loop()), handler(std::move(h)) {}

  // One open connection. `busy` while the handler has it; `cut` once the
  // server has closed it to make room (its task has not seen that yet).
  struct Connection {
    beast::tcp_stream* stream;
    bool busy = false;
    bool cut = false;
  };

  // Makes room for one more connection; false when there is none to make.
  bool makeRoom() {
    const auto open =
        std::count_if(live.begin(), live.end(), [](const Connection& c) { return !c.cut; });
    if (static_cast<std::size_t>(open) < kConnectionLimit) return true;
    for (auto& c : live) {
      if (c.busy || c.cut) continue;
      c.cut = true;
      shut(c);
      return true;
    }
    return false;
  }

  void closeAll() {
    for (auto& c : live) shut(c);
  }

  static void shut(Connection& c) {
    boost::system::error_code ec;
    c.stream->socket().shutdown(tcp::socket::shutdown_both, ec);
    c.stream->socket().close(ec);
  }

  tcp::acceptor acceptor;
  Handler handler;
  std::vector<std::pair<std::string, std::string>> commonHeaders;
  bool closed = false;
  std::list<Connection> live;  // oldest first
  std::uint16_t port = 0;
};

namespace {

class Exchange final : public HttpExchange {
 public:
  Exchange(beast::tcp_stream& stream, beast::flat_buffer& buffer,
           http::request_parser<http::buffer_body>& parser,
           const std::vector<std::pair<std::string, std::string>>& commonHeaders)
      : stream_(stream), buffer_(buffer), parser_(parser), headers_(commonHeaders) {
    const auto& req = parser_.get();
    method_ = std::string(req.method_string());
    target_ = std::string(req.target());
    awaitsContinue_ = req[http::field::expect] == "100-continue" && !parser_.is_done();
    // Taken before a byte of the body is read: the parser counts down what
    // is left of it.
    if (req.has_content_length()) {
      if (const auto length = parser_.content_length()) announcedLength_ = *length;
    }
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

  std::optional<std::uint64_t> announcedLength() const override { return announcedLength_; }

  Task<std::optional<Bytes>> readChunk() override {
    if (awaitsContinue_) {
      // The client waits for this before it sends the body: only now, once
      // the handler has accepted the request's head.
      awaitsContinue_ = false;
      http::response<http::empty_body> cont{http::status::continue_, 11};
      auto [ec, n] = co_await http::async_write(stream_, cont, kAwait);
      if (ec) {
        broken_ = true;
        throw RequestBodyError("the request body could not be read: " + ec.message());
      }
    }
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
        throw RequestBodyError("the request body could not be read: " + ec.message());
      }
      const std::size_t got = chunk_.size() - body.size;
      if (got > 0) {
        // Handed over, and not left here: a body can carry a password.
        Bytes piece(chunk_.data(), got);
        wipe(chunk_.data(), got);
        co_return piece;
      }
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
    res.keep_alive(keepAlive() && !closeAfter_);
    res.prepare_payload();
    boost::system::error_code ec;
    if (method_ == "HEAD") {
      // The head of the reply, its length included, and no body.
      http::response_serializer<http::string_body> head(res);
      std::tie(ec, std::ignore) = co_await http::async_write_header(stream_, head, kAwait);
    } else {
      std::tie(ec, std::ignore) = co_await http::async_write(stream_, res, kAwait);
    }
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

  // The reply says that the connection closes after it.
  void closeAfter() { closeAfter_ = true; }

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
  bool awaitsContinue_ = false;
  std::optional<std::uint64_t> announcedLength_;
  bool closeAfter_ = false;
  bool sent_ = false;
  bool raw_ = false;
  bool broken_ = false;
  std::array<char, kChunkSize> chunk_{};
};

// Whether the request's body can be found: no transfer coding, or "chunked"
// alone. Any other coding (gzip, or gzip then chunked) is one this server
// does not undo, and without it the body's end is unknown.
bool transferCodingKnown(const http::request_parser<http::buffer_body>& parser) {
  const auto& fields = parser.get().base();
  const auto codings = fields.equal_range(http::field::transfer_encoding);
  if (codings.first == codings.second) return true;
  std::string all;
  for (auto it = codings.first; it != codings.second; ++it) {
    if (!all.empty()) all += ',';
    all += std::string(it->value());
  }
  std::size_t tokens = 0;
  bool onlyChunked = true;
  for (const auto& token : http::token_list(all)) {
    ++tokens;
    onlyChunked = onlyChunked && beast::iequals(token, "chunked");
  }
  return tokens == 1 && onlyChunked;
}

// Overwrites what the buffer held once all of it was taken: the requests'
// bytes (a body can carry a password) are not left in memory.
void wipeSpent(beast::flat_buffer& buffer) {
  if (buffer.size() != 0) return;
  const auto room = buffer.prepare(buffer.capacity());
  wipe(room.data(), room.size());
}

Task<void> serveConnection(std::shared_ptr<HttpServer::State> state, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  const auto self = state->live.insert(state->live.end(), HttpServer::State::Connection{&stream});
  struct Unregister {
    HttpServer::State& state;
    std::list<HttpServer::State::Connection>::iterator self;
    ~Unregister() { state.live.erase(self); }
  } unregister{*state, self};

  beast::flat_buffer buffer;
  // Beast reads no more than the buffer's free capacity (at least 512 bytes)
  // at a time: without room, a large body arrives in 512-byte reads.
  buffer.reserve(kChunkSize);
  struct WipeAtEnd {
    beast::flat_buffer& buffer;
    ~WipeAtEnd() {
      buffer.consume(buffer.size());
      wipeSpent(buffer);
    }
  } wipeAtEnd{buffer};
  while (!state->closed) {
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    stream.expires_after(kIdleLimit);
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kAwait);
    stream.expires_never();
    if (ec || state->closed || self->cut) break;

    auto exchange = std::make_unique<Exchange>(stream, buffer, parser, state->commonHeaders);
    if (!transferCodingKnown(parser)) {
      exchange->closeAfter();
      exchange->setStatus(501);
      exchange->setHeader("content-type", "text/plain; charset=utf-8");
      try {
        // Awaited by name: see platform/task.h.
        auto refusal = exchange->send(Bytes("unsupported transfer coding\n"));
        co_await std::move(refusal);
      } catch (...) {
      }
      break;
    }
    self->busy = true;
    try {
      co_await state->handler(*exchange);
      if (!exchange->sent() && !state->closed) {
        exchange->setStatus(500);
        // Awaited by name: see platform/task.h.
        auto empty = exchange->send({});
        co_await std::move(empty);
      }
    } catch (...) {
      self->busy = false;
      break;
    }
    self->busy = false;
    wipeSpent(buffer);
    if (!exchange->reusable() || self->cut) break;
  }
  // A lingering close: the peer may still be sending a body nobody read, and
  // closing with unread data would reset the connection and could destroy the
  // reply in flight. Stop sending, drain a little, then close.
  // The drain has one overall limit: a peer that sends a byte now and then
  // cannot hold the connection.
  boost::system::error_code ignored;
  if (!state->closed && !self->cut) {
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> scratch;
    std::size_t drained = 0;
    stream.expires_after(kDrainLimit);
    while (drained < kDrainBytes && !state->closed && !self->cut) {
      auto [rec, got] = co_await stream.async_read_some(asio::buffer(scratch), kAwait);
      if (rec) break;
      drained += got;
    }
    stream.expires_never();
  }
  if (!self->cut) stream.socket().close(ignored);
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
    if (!state->makeRoom()) {
      boost::system::error_code ignored;
      socket.close(ignored);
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
#ifdef _WIN32
  // Windows' address reuse would let another program bind the same port and
  // take the page's connections; exclusive use keeps every other one out.
  using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  if (!ec) acceptor.set_option(ExclusiveAddressUse(true), ec);
#else
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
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
    state_->closeAll();
  }
}

void HttpServer::setCommonHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  state_->commonHeaders = std::move(headers);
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
  state_->closeAll();
  // Let the cut connections' tasks see their errors before returning.
  co_await sleep(Duration::zero());
}

}  // namespace platform
