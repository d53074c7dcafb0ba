// The HTTP client against the HTTP server, over real loopback sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "platform/http_server.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// What the server saw of the latest request; record() overwrites the fields each time, so after a
// chain of requests only the last one shows.
struct Seen {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  // Pieces as readChunk() handed them over, which says nothing of how the sender framed the body.
  std::size_t chunks = 0;
  // Empty when the request announced no length, which the tests keep apart from an announced
  // length of 0.
  std::optional<std::uint64_t> announced;
};

class HttpTest : public ::testing::Test {
 protected:
  // Serves with `handler`; the request's head and body are recorded in seen.
  void serve(std::function<Task<void>(HttpExchange&)> handler) {
    // The handler is kept in a member because the coroutine a lambda starts reads its captures
    // from the lambda object itself. Calling serve() again replaces that object, so a handler
    // still running must have ended by then.
    handler_ = std::move(handler);
    // Port 0 lets the system pick a free port, which url() asks for afterwards.
    server_ = std::make_unique<HttpServer>("127.0.0.1", 0, [this](HttpExchange& ex) {
      return record(ex);
    });
    server_->start();
  }

  // Runs ahead of the test's handler for each request. A POST body is read to its end here, so the
  // handler finds nothing left to read; for other methods the body is not touched.
  Task<void> record(HttpExchange& ex) {
    seen.method = ex.method();
    seen.target = ex.target();
    seen.headers = ex.headers();
    seen.body.clear();
    seen.chunks = 0;
    if (ex.method() == "POST") {
      for (;;) {
        auto chunk = co_await ex.readChunk();
        if (!chunk) break;
        seen.body += *chunk;
        ++seen.chunks;
      }
    }
    // After the body: the length as announced, not what is left of it.
    seen.announced = ex.announcedLength();
    co_await handler_(ex);
  }

  // Needs a server: call serve() first, and take the address before server_ is reset.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }

  std::optional<std::string> seenHeader(std::string_view name) const {
    for (const auto& [n, v] : seen.headers) {
      // The sizes are compared first because std::equal reads as many characters from `name` as
      // `n` has. With a repeated header the first value is returned, so a second one would go
      // unnoticed here.
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return v;
      }
    }
    return std::nullopt;
  }

  void TearDown() override {
    // server_ is null in tests that never serve or that reset it. Tests that close a server in a
    // loop leave the last one in place, so close() must bear being called a second time.
    if (server_) run(server_->close());
  }

  Seen seen;
  std::unique_ptr<HttpServer> server_;
  std::function<Task<void>(HttpExchange&)> handler_;
};

// The body is a view, so that `co_await reply(ex, 200, "text")` makes no
// string inside the co_await (see platform/task.h); every caller passes a
// literal or a string it keeps until the reply is sent.
Task<void> reply(HttpExchange& ex, int status, std::string_view body) {
  ex.setStatus(status);
  // Awaited by name: see platform/task.h.
  auto sending = ex.send(std::string(body));
  co_await std::move(sending);
}

struct Fetched {
  int status;
  Bytes body;
};

// `timeout` limits open() and send() separately, not their sum, and the body is read without a
// limit. The strings are taken by value so that they live in the coroutine's frame across its
// waits; `http` is a reference and must outlive the task.
Task<Fetched> fetch(HttpClient& http, std::string method, std::string url, std::string body = {},
                    std::optional<Duration> timeout = 5s) {
  auto request = co_await http.open(method, url, timeout);
  auto response = co_await request.send(body, timeout);
  const int status = response.status();
  Bytes got = co_await response.readAll();
  co_return Fetched{status, std::move(got)};
}

TEST_F(HttpTest, GetCarriesHostAndDefaultAgentAndReadsTheBody) {
  serve([](HttpExchange& ex) { return reply(ex, 404, "nothing here"); });
  HttpClient http;
  const auto got = run(fetch(http, "GET", url("/query/device-info?x=1")));
  // An error status is an ordinary reply: fetch() returns it and throws nothing.
  EXPECT_EQ(got.status, 404);
  EXPECT_EQ(got.body, "nothing here");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/query/device-info?x=1");
  EXPECT_EQ(seenHeader("host"), "127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_EQ(seenHeader("user-agent"), "roku_installer");
  // A GET without a body announces no length at all, while an empty POST announces 0
  // (EmptyPostSendsLengthZero).
  EXPECT_EQ(seenHeader("content-length"), std::nullopt);
  EXPECT_EQ(seen.announced, std::nullopt);
}

TEST_F(HttpTest, PostSendsItsBodyWithAnExplicitLengthNeverChunked) {
  serve([](HttpExchange& ex) { return reply(ex, 200, "ok"); });
  HttpClient http;
  // 307,200 bytes, meant to be too much for one piece, so that both the progress calls and the
  // server's reads come in several steps.
  Bytes body(300 * 1024, '\0');
  // The cast keeps the low byte, so i = 37 gives 259, stored as 3. As 7 and 256 share no factor,
  // each run of 256 bytes holds every byte value once, zero included.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::vector<std::uint64_t> written;
  // The lambda is a temporary that lives until run() returns, so its captures stay valid for the
  // whole coroutine. Storing the task and running it in a later statement would leave them
  // dangling.
  const auto got = run([&]() -> Task<Fetched> {
    const std::string address = url("/plugin_install");
    auto request = co_await http.open("POST", address, 5s);
    request.setHeader("content-type", "application/zip");
    request.setHeader("user-agent", "mine");
    // Awaited by name: the progress lambda becomes a std::function (see
    // platform/task.h).
    auto sending = request.send(body, 5s, [&](std::uint64_t done, std::uint64_t total) {
      EXPECT_EQ(total, body.size());
      written.push_back(done);
    });
    auto response = co_await std::move(sending);
    Bytes got = co_await response.readAll();
    co_return Fetched{response.status(), std::move(got)};
  }());
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(seen.body, body);
  // Told piece by piece, rising to the whole body.
  ASSERT_GT(written.size(), 1u);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  // The ASSERT above ends the test when nothing was reported, so front() and back() are not called
  // on an empty vector.
  EXPECT_GT(written.front(), 0u);
  EXPECT_EQ(written.back(), body.size());
  EXPECT_GT(seen.chunks, 1u);
  EXPECT_EQ(seenHeader("content-length"), std::to_string(body.size()));
  // record() asks for the length after reading the body, so this also shows that reading does not
  // count it down.
  EXPECT_EQ(seen.announced, body.size());
  EXPECT_EQ(seenHeader("transfer-encoding"), std::nullopt);
  EXPECT_EQ(seenHeader("content-type"), "application/zip");
  EXPECT_EQ(seenHeader("user-agent"), "mine");
}

TEST_F(HttpTest, EmptyPostSendsLengthZero) {
  serve([](HttpExchange& ex) { return reply(ex, 200, ""); });
  HttpClient http;
  run(fetch(http, "POST", url("/keypress/Home")));
  EXPECT_EQ(seenHeader("content-length"), "0");
  EXPECT_EQ(seen.announced, 0u);
}

TEST_F(HttpTest, HeaderIsReadAsOneValueAndFailsWhenRepeated) {
  serve([](HttpExchange& ex) -> Task<void> {
    ex.setHeader("WWW-Authenticate", "Digest realm=\"a\"");
    ex.setHeader("x-twice", "1");
    // The second setHeader() has to add a header rather than replace the first, or the reply would
    // carry x-twice once and header() would have no reason to throw.
    ex.setHeader("x-twice", "2");
    co_await reply(ex, 401, "");
  });
  HttpClient http;
  run([&]() -> Task<void> {
    const std::string address = url("/");
    auto request = co_await http.open("GET", address, 5s);
    auto response = co_await request.send({}, 5s);
    // Set in mixed case and asked for in lower case: names match without regard to case.
    EXPECT_EQ(response.header("www-authenticate"), "Digest realm=\"a\"");
    EXPECT_EQ(response.header("x-missing"), std::nullopt);
    EXPECT_THROW(response.header("X-Twice"), HttpProtocolError);
    co_await response.discard();
  }());
}

TEST_F(HttpTest, RefusedConnectionIsASocketError) {
  serve([](HttpExchange& ex) { return reply(ex, 200, ""); });
  // Starting a server and closing it again yields a port on which nothing listens any more. The
  // address is taken first because url() needs server_.
  const std::string dead = url("/");
  run(server_->close());
  server_.reset();
  HttpClient http;
  try {
    run(fetch(http, "GET", dead));
    ADD_FAILURE() << "connected to " << dead;
  } catch (const SocketError& e) {
    // The sockets' words for it (socket_error_text.h), on every system.
    EXPECT_EQ(std::string(e.what()), "connection refused");
  }
}

TEST_F(HttpTest, StalledReplyHeadTimesOut) {
  serve([](HttpExchange& ex) -> Task<void> {
    // Longer than the 2 s bound below, so a client that ignored its 200 ms limit and waited for
    // the late reply would fail the test.
    co_await sleep(3s);
    co_await reply(ex, 200, "late");
  });
  HttpClient http;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run(fetch(http, "GET", url("/"), {}, 200ms)), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(HttpTest, StalledBodyTimesOutOnlyWhenReadWithALimit) {
  serve([](HttpExchange& ex) -> Task<void> {
    // Three of the ten announced bytes arrive, then the connection stays open and silent for 1 s.
    // Closing at once would end the read as a protocol failure instead of a time-out.
    co_await ex.sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    co_await sleep(1s);
  });
  HttpClient http;
  run([&]() -> Task<void> {
    const std::string address = url("/");
    auto request = co_await http.open("GET", address, 5s);
    auto response = co_await request.send({}, 5s);
    EXPECT_EQ(response.status(), 200);
    EXPECT_THROW(co_await response.readAll(200ms), TimeoutError);
  }());
}

// Replies that are broken in one way or another all end as protocol failures.
TEST_F(HttpTest, BrokenRepliesAreProtocolFailures) {
  struct Case {
    const char* name;
    std::string raw;
    // Where the failure shows: true when send() throws because no usable head came, false when the
    // head is good and readAll() throws.
    bool failsOnHead;
  };
  const std::vector<Case> cases = {
      {"garbage", "this is not http\r\n\r\n", true},
      {"closed before the head", "HTTP/1.1 200 OK\r\nContent-Le", true},
      {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", false},
      {"huge head", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(3 * 1024 * 1024, 'a') + "\r\n\r\n",
       true},
      {"bad chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve([raw = c.raw](HttpExchange& ex) -> Task<void> { co_await ex.sendRaw(raw); });
    HttpClient http;
    run([&]() -> Task<void> {
      const std::string address = url("/");
      auto request = co_await http.open("GET", address, 5s);
      if (c.failsOnHead) {
        // Works because the macro expands inside this coroutine, which is what allows co_await in
        // its argument.
        EXPECT_THROW(co_await request.send({}, 5s), HttpProtocolError);
        co_return;
      }
      auto response = co_await request.send({}, 5s);
      EXPECT_THROW(co_await response.readAll(), HttpProtocolError);
    }());
    // Closed before the next round, where serve() replaces the handler and the server.
    run(server_->close());
  }
}

// Meant to be spawned beside the request it cuts off; `http` must still exist when the sleep ends.
Task<void> closeLater(HttpClient& http, Duration after) {
  co_await sleep(after);
  http.close(true);
}

TEST_F(HttpTest, ForcedCloseFailsARequestUnderWay) {
  serve([](HttpExchange& ex) -> Task<void> {
    co_await sleep(5s);
    co_await reply(ex, 200, "");
  });
  // The limits here (6 s to connect, 20 s for the fetch) and the handler's 5 s sleep all lie
  // beyond the 2 s bound, so only the forced close can end the request in time.
  HttpClient http({.connectTimeout = 6s});
  const auto start = std::chrono::steady_clock::now();
  run([&]() -> Task<void> {
    // Spawned before the fetch starts; its 100 ms give the request time to get under way.
    spawn(closeLater(http, 100ms));
    auto fetching = fetch(http, "GET", url("/"), {}, 20s);
    EXPECT_THROW(co_await std::move(fetching), SocketError);
  }());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(http.isClosed());
  // The server is still listening, so this failure comes from the client: once closed, it takes no
  // new requests.
  EXPECT_THROW(run(fetch(http, "GET", url("/"))), SocketError);
}

TEST_F(HttpTest, GetFollowsRedirectionsUpToFive) {
  serve([](HttpExchange& ex) -> Task<void> {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    const std::string path = ex.path();
    // For "/hop/5" the text after the last slash is "5", so n is 5.
    const int n = std::stoi(path.substr(path.rfind('/') + 1));
    if (n == 0) co_return co_await reply(ex, 200, "arrived");
    // A location without scheme or host, which the client must resolve against the address it just
    // asked.
    ex.setHeader("location", "/hop/" + std::to_string(n - 1));
    // Odd hops answer 302 and even ones 307, so /hop/5 goes through 302, 307, 302, 307, 302 and
    // then 200: five redirections, the most allowed. /hop/6 needs a sixth and fails.
    co_await reply(ex, n % 2 ? 302 : 307, "moved");
  });
  HttpClient http;
  const auto got = run(fetch(http, "GET", url("/hop/5")));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "arrived");
  EXPECT_THROW(run(fetch(http, "GET", url("/hop/6"))), HttpProtocolError);
  // Other methods see the redirection itself.
  EXPECT_EQ(run(fetch(http, "POST", url("/hop/1"))).status, 302);
}

TEST_F(HttpTest, ARequestThatRequiresHttpsFollowsNoRedirectionToHttp) {
  serve([](HttpExchange& ex) -> Task<void> {
    // Relative, so it resolves to the server's own plain http address.
    ex.setHeader("location", "/elsewhere");
    co_await reply(ex, 302, "moved");
  });
  HttpClient http;
  run([&]() -> Task<void> {
    const std::string address = url("/moved");
    auto request = co_await http.open("GET", address, 5s);
    // The first address may itself be http, as here; the demand applies to where a redirection
    // leads.
    request.requireHttps();
    try {
      co_await request.send({}, 5s);
      ADD_FAILURE() << "the redirection was followed";
    } catch (const TlsError& e) {
      EXPECT_STREQ(e.what(), "it redirected to an unencrypted address");
    }
  }());
  // A followed redirection would have overwritten this with "/elsewhere".
  EXPECT_EQ(seen.target, "/moved");
}

// A request's largest body holds for every way a body can be framed: an
// announced length over it fails at the first read, before anything is read
// (the head is still there to look at); a chunked body or one that ends with
// the connection fails once it goes past the limit. A body of exactly the
// limit is read whole.
TEST_F(HttpTest, ARequestsLargestBodyHoldsWhateverTheFraming) {
  constexpr std::uint64_t kLimit = 1000;
  const std::string fits(kLimit, 'a');
  const std::string over(kLimit + 1, 'a');
  // Frames the body as two equal chunks with a one-byte chunk between them when its size is odd:
  // 1001 bytes become 1f4 (500), 1 and 1f4 (500). The first half is sent twice and the odd byte is
  // a fixed 'a', so this holds only for bodies made of 'a' alone.
  const auto chunked = [](const std::string& body) {
    std::ostringstream size;
    size << std::hex << body.size() / 2;
    const std::string half = body.substr(0, body.size() / 2);
    const std::string piece = size.str() + "\r\n" + half + "\r\n";
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + piece +
           (body.size() % 2 ? "1\r\na\r\n" : "") + piece + "0\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string raw;
    bool fits;
  };
  // Each framing appears both at the limit and over it. The chunk size 40000000 is hexadecimal for
  // 1,073,741,824 bytes, of which only three are sent.
  const std::vector<Case> cases = {
      {.name = "announced length of 1 GiB, body never sent",
       .raw = "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", .fits = false},
      {.name = "announced length one over",
       .raw = "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n" + over, .fits = false},
      {.name = "announced length equal",
       .raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + fits, .fits = true},
      {.name = "chunked, one over", .raw = chunked(over), .fits = false},
      {.name = "chunked, equal", .raw = chunked(fits), .fits = true},
      {.name = "one chunk announcing 1 GiB",
       .raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\nabc",
       .fits = false},
      {.name = "to the end of the connection, one over",
       .raw = "HTTP/1.1 200 OK\r\n\r\n" + over, .fits = false},
      {.name = "to the end of the connection, equal",
       .raw = "HTTP/1.1 200 OK\r\n\r\n" + fits, .fits = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server closes after its bytes: a client that waited for the
    // rest of an announced body would fail as cut off, not as too long.
    serve([raw = c.raw](HttpExchange& ex) -> Task<void> { co_await ex.sendRaw(raw); });
    HttpClient http;
    run([&]() -> Task<void> {
      const std::string address = url("/");
      auto request = co_await http.open("GET", address, 5s, {.maxBody = kLimit});
      auto response = co_await request.send({}, 5s);
      // Holds for the oversized cases too: the limit strikes on reading the body, not in send().
      EXPECT_EQ(response.status(), 200);
      if (c.fits) {
        EXPECT_EQ(co_await response.readAll(1s), fits);
        co_return;
      }
      try {
        co_await response.readAll(1s);
        ADD_FAILURE() << "the body was taken whole";
      } catch (const HttpProtocolError& e) {
        // The text is checked because a body cut short raises the same exception type.
        EXPECT_STREQ(e.what(), "malformed reply: body limit exceeded");
      }
    }());
    run(server_->close());
  }
}

// A request's total limit runs from open() to the end of its body: neither a
// stalled head nor a body that keeps coming, a piece at a time, carries it
// past its end.
TEST_F(HttpTest, ATotalLimitCoversTheWholeRequest) {
  struct Case {
    const char* name;
    std::function<Task<void>(HttpExchange&)> peer;
  };
  const std::vector<Case> cases = {
      {.name = "stalled head",
       .peer = [](HttpExchange& ex) -> Task<void> {
         // Past the 1100 ms bound below, so a client that waits for this head is caught.
         co_await sleep(1200ms);
         co_await ex.sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
       }},
      {.name = "body dripped 64 KiB every 100 ms",
       .peer = [](HttpExchange& ex) -> Task<void> {
         const std::string piece(64 * 1024, 'x');
         const std::string head =
             "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(100 * piece.size()) + "\r\n\r\n";
         co_await ex.sendRaw(head);
         // Twelve pieces take about 1.2 s and bring 768 KiB of the 6,400 KiB announced. No single
         // gap exceeds 100 ms, so a limit on each wait would not fire.
         for (int i = 0; i < 12; ++i) {
           co_await sleep(100ms);
           co_await ex.sendRaw(piece);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.peer);
    HttpClient http;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(run([&]() -> Task<void> {
                   const std::string address = url("/");
                   // The 5 s limits on the single steps are far longer than the total, so the
                   // time-out can only come from the total.
                   auto request = co_await http.open("GET", address, 5s, {.total = 400ms});
                   auto response = co_await request.send({}, 5s);
                   co_await response.discard();
                 }()),
                 TimeoutError);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the limit does not fire early, with 50 ms of slack for the
    // timers; the upper one lies before either peer would have finished.
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 1100ms);
    // The peer outlasts the request (by 0.8 s at most); it ends before the
    // next one is served.
    run(sleep(1s));
    run(server_->close());
  }
}

// Without redirections a GET's 3xx is its reply, and the Location's host
// hears nothing.
TEST_F(HttpTest, WithoutRedirectionsA3xxIsTheReply) {
  int elsewhere = 0;
  // Its handler refers to `elsewhere` on this stack frame. The fixture knows nothing of this
  // server, so the test closes it itself.
  HttpServer other("127.0.0.1", 0, [&](HttpExchange& ex) -> Task<void> {
    ++elsewhere;
    co_await reply(ex, 200, "elsewhere");
  });
  other.start();
  const std::string target = "http://127.0.0.1:" + std::to_string(other.port()) + "/";
  serve([target](HttpExchange& ex) -> Task<void> {
    ex.setHeader("location", target);
    co_await reply(ex, 302, "moved");
  });
  // With no redirections allowed the 302 is handed over as it is, not reported as one redirection
  // too many.
  HttpClient http({.connectTimeout = std::nullopt, .maxRedirects = 0});
  const auto got = run(fetch(http, "GET", url("/query/device-info")));
  EXPECT_EQ(got.status, 302);
  EXPECT_EQ(got.body, "moved");
  EXPECT_EQ(elsewhere, 0);
  run(other.close());
}

TEST_F(HttpTest, UnusableUrlsAreRefused) {
  // No server is needed: open() itself must refuse these addresses, and as a protocol failure
  // rather than a socket error.
  HttpClient http;
  for (const char* bad : {"ftp://127.0.0.1/x", "not a url", "http:///nohost", "/relative"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(run(http.open("GET", bad, 1s)), HttpProtocolError);
  }
}

// Appends only once the whole reply is in, so `out` records the order in which requests finish. It
// must outlive the task.
Task<void> fetchInto(HttpClient& http, std::string url, std::vector<std::string>& out) {
  auto fetching = fetch(http, "GET", std::move(url));
  auto got = co_await std::move(fetching);
  out.push_back(got.body);
}

TEST_F(HttpTest, ServerAnswersSeveralRequestsAtOnce) {
  // A slow request must not hold up a quick one on another connection.
  serve([](HttpExchange& ex) -> Task<void> {
    if (ex.path() == "/slow") co_await sleep(1s);
    const std::string path = ex.path();
    co_await reply(ex, 200, path);
  });
  HttpClient http;
  std::vector<std::string> order;
  run([&]() -> Task<void> {
    std::vector<Task<void>> tasks;
    // The slow request is started first, so finding "/quick" first in `order` shows that it
    // overtook the other.
    for (const char* path : {"/slow", "/quick"}) {
      tasks.push_back(fetchInto(http, url(path), order));
    }
    auto all = whenAll(std::move(tasks));
    co_await std::move(all);
  }());
  EXPECT_EQ(order, (std::vector<std::string>{"/quick", "/slow"}));
}

TEST_F(HttpTest, ServerReadsQueryParametersDecoded) {
  // Filled by the handler and read after run() has returned. A parameter that is not in the query
  // must come out as none, not as an empty string.
  std::optional<std::string> t, missing;
  serve([&](HttpExchange& ex) -> Task<void> {
    t = ex.query("t");
    missing = ex.query("u");
    const std::string path = ex.path();
    co_await reply(ex, 200, path);
  });
  HttpClient http;
  const auto got = run(fetch(http, "GET", url("/?t=ab%20cd")));
  // path() leaves the query out, though the request's target carries it.
  EXPECT_EQ(got.body, "/");
  EXPECT_EQ(t, "ab cd");
  EXPECT_EQ(missing, std::nullopt);
}

}  // namespace
}  // namespace platform
