// The installer's loopback server under load: hundreds of connections that
// never send a request, a flood of requests with the wrong token or Host, and
// accepts that fail because the process is out of descriptors.
//
// The clients are plain blocking sockets, on their own threads where they
// wait for replies, while this thread runs the loop that serves them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_server.h"
#include "roku/player/roku_client.h"
#include "ui/installer_ui.h"
#include "ui/page_access.h"
#include "ui/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing_support::Reply;
using testing_support::RunningUi;

const std::string kIdleStatus =
    R"({"state":"idle","message":"","details":"","steps":[],"declined":false,)"
    R"("passwordRefused":false,"installed":null,"package":null,"versions":null,)"
    R"("button":"Install","confirm":false})";
const std::string kForbidden = R"({"error":"forbidden"})";

// --- Descriptors and their limit.

// The descriptors this process holds (the listing's own one not counted).
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count - 1;
}

// The count once the loop has finished with connections that were ending
// (a closing connection keeps its descriptor until the loop sees the end).
int settledDescriptors() {
  platform::run(platform::sleep(200ms));
  return openDescriptors();
}

int highestDescriptor() {
  int highest = 2;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  return highest;
}

// Changes the soft RLIMIT_NOFILE for a scope; the old limits come back at its
// end, whatever way the test leaves.
class DescriptorLimit {
 public:
  DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  // Raises the soft limit to the hard one when it is below `wanted`; gives
  // whether `wanted` descriptors are then allowed.
  bool allow(rlim_t wanted) {
    if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < wanted) {
      rlimit raised = saved_;
      raised.rlim_cur = saved_.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return false;
    }
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur == RLIM_INFINITY || now.rlim_cur >= wanted;
  }

  bool lowerTo(rlim_t soft) {
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }

 private:
  rlimit saved_{};
};

// Takes every free descriptor below the limit (duplicates of /dev/null) and
// gives them back at the end of its scope.
class DescriptorFill {
 public:
  DescriptorFill() = default;
  ~DescriptorFill() { release(); }
  DescriptorFill(const DescriptorFill&) = delete;
  DescriptorFill& operator=(const DescriptorFill&) = delete;

  // Gives the errno that ended the filling.
  int fill() {
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (first < 0) return errno;
    held_.push_back(first);
    for (;;) {
      const int fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return errno;
      held_.push_back(fd);
    }
  }

  void release() {
    for (const int fd : held_) ::close(fd);
    held_.clear();
  }

 private:
  std::vector<int> held_;
};

// --- Raw loopback clients.

std::string requestText(const std::string& method, const std::string& target,
                        const std::optional<std::string>& host,
                        const std::optional<std::string>& token, const std::string& body = {},
                        const std::vector<std::string>& extraLines = {}) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& line : extraLines) text += line + "\r\n";
  if (host) text += "host: " + *host + "\r\n";
  if (token) text += "x-token: " + *token + "\r\n";
  if (method == "POST") {
    text += "content-type: application/json\r\ncontent-length: " + std::to_string(body.size()) +
            "\r\n";
  }
  return text + "\r\n" + body;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A blocking client connection to 127.0.0.1 that waits at most 10 s for data.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() { close(); }
  RawConnection(RawConnection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}
  RawConnection& operator=(RawConnection&&) = delete;

  bool ok() const { return fd_ >= 0; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The next reply (which has a content length); none when the connection
  // ends or nothing comes within the time limit.
  std::optional<Reply> readReply() {
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return std::nullopt;
    }
    Reply head = testing_support::parseRaw(buffer_.substr(0, headEnd + 4));
    if (head.status == 0) return std::nullopt;
    std::size_t length = 0;
    if (auto value = head.header("content-length")) length = std::stoul(*value);
    const std::size_t total = headEnd + 4 + length;
    while (buffer_.size() < total) {
      if (!receive()) return std::nullopt;
    }
    Reply reply = testing_support::parseRaw(buffer_.substr(0, total));
    buffer_.erase(0, total);
    return reply;
  }

  // The head of the next reply, leaving whatever follows it unread; none
  // when the connection ends or nothing comes within the time limit.
  std::optional<Reply> readHead() {
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return std::nullopt;
    }
    Reply head = testing_support::parseRaw(buffer_.substr(0, headEnd + 4));
    buffer_.erase(0, headEnd + 4);
    if (head.status == 0) return std::nullopt;
    return head;
  }

  // Everything received and not yet taken as a reply.
  const std::string& received() const { return buffer_; }

  // Ends the sending direction (the request is over, as far as we are
  // concerned); replies can still come.
  void shutdownSending() { ::shutdown(fd_, SHUT_WR); }

  // Whether anything (data, an end or a reset) has arrived, without waiting.
  bool anythingArrived() const {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    return !buffer_.empty() || (::poll(&p, 1, 0) == 1 && p.revents != 0);
  }

  // Whether the server has ended the connection, without waiting.
  bool ended() {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char scratch[4096];
    const auto n = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) buffer_.append(scratch, static_cast<std::size_t>(n));
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  bool receive() {
    char chunk[16384];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

// Runs `client` on its own thread while this one runs the loop; returns when
// the client is done.
void serveWhile(const std::function<void()>& client) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    client();
    done = true;
  });
  platform::run(testing_support::pollUntil([&] { return done.load(); }));
  thread.join();
}

// Runs the loop until `ready` holds or `limit` has passed; gives whether it held.
bool serveUntil(const std::function<bool()>& ready, platform::Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  platform::run(testing_support::pollUntil(
      [&] { return ready() || std::chrono::steady_clock::now() >= deadline; }));
  return ready();
}

// What is wrong with a reply that should be the refusal; empty when nothing.
std::string refusalProblem(const Reply& reply, bool readable) {
  if (reply.status != 403) return "status " + std::to_string(reply.status);
  if (readable) {
    if (reply.body != ui::internal::kNotHerePage) return "body " + reply.body;
    if (reply.header("content-type") != "text/html; charset=utf-8") return "content type";
    if (reply.header("set-cookie")) return "a cookie";
  } else {
    if (reply.body != kForbidden) return "body " + reply.body;
    if (reply.header("content-type") != "application/json; charset=utf-8") return "content type";
  }
  if (reply.header("cache-control") != "no-store" || reply.header("X-Frame-Options") != "DENY" ||
      reply.header("X-Content-Type-Options") != "nosniff" ||
      reply.header("Referrer-Policy") != "no-referrer") {
    return "security headers";
  }
  return {};
}

// --- The installer with counted seams.

platform::Task<std::vector<std::string>> hostList(std::vector<std::string> hosts) {
  co_return hosts;
}

platform::Task<roku::ChannelPackage> noPackage() {
  throw std::logic_error("no install in these tests");
  co_return roku::ChannelPackage{};
}

class InstallerUiLoad : public testing::Test {
 protected:
  InstallerUiLoad() : running(std::make_unique<InstallerUi>()) {
    InstallerUi& ui = running.ui();
    ui.discover = [this](platform::Duration) {
      ++discovers;
      return hostList(discovered);
    };
    // Players are reached at their fake servers' ports; any other host at a
    // port where nothing listens.
    ui.newClient = [this](const std::string& host) {
      ++clientsMade;
      roku::RokuClientSettings settings;
      settings.ecpPort = 1;
      settings.installerPort = 1;
      if (auto it = players.find(host); it != players.end()) settings = it->second->settings();
      return std::make_shared<roku::RokuClient>(host, settings);
    };
    ui.fetchPackage = [this](roku::TransferProgress) {
      ++packagesFetched;
      return noPackage();
    };
  }

  void SetUp() override {
    running.start();
    // Whatever the first call sets up for good is in place before counting.
    EXPECT_EQ(running.api("/api/status", std::nullopt).body, kIdleStatus);
  }

  Reply page() {
    return running.call({"GET", "/?t=" + running.token(), std::nullopt,
                         {{"host", running.hostHeader()}}});
  }

  std::string statusRequest() const {
    return requestText("GET", "/api/status", running.hostHeader(), running.token());
  }

  int discovers = 0;
  int clientsMade = 0;
  int packagesFetched = 0;
  std::vector<std::string> discovered;
  std::map<std::string, std::unique_ptr<testing_support::FakePlayer>> players;
  RunningUi running;
};

// --- Connections that say nothing.

// 100 silent connections and 1,100 that stop in the middle of a request head:
// the server keeps the newest 64 and closes each older one as a newer one
// comes, so the page session goes on and the descriptors stay bounded.
TEST_F(InstallerUiLoad, SilentConnectionsDoNotHoldUpAPageSession) {
  constexpr std::size_t kSilent = 100;
  constexpr std::size_t kHalfHeads = 1100;
  constexpr std::size_t kTotal = kSilent + kHalfHeads;
  constexpr std::size_t kKept = platform::HttpServer::kConnectionLimit;
  DescriptorLimit limit;
  ASSERT_TRUE(limit.allow(kTotal + kKept + 256)) << "not enough descriptors for this test";
  players["127.0.0.5"] = std::make_unique<testing_support::FakePlayer>(
      "127.0.0.5", [](platform::HttpExchange& ex) -> platform::Task<void> {
        const std::string xml = testing_support::deviceInfoXml("Den", "Roku Express");
        co_await testing_support::answer(ex, 200, xml);
      });
  discovered = {"127.0.0.5"};
  const int before = settledDescriptors();

  std::vector<RawConnection> idle;
  idle.reserve(kTotal);
  const std::string halfHead = "GET /api/status HTTP/1.1\r\nhost: " + running.hostHeader() + "\r\n";
  serveWhile([&] {
    for (std::size_t i = 0; i < kTotal; ++i) {
      idle.emplace_back(running.port());
      if (i >= kSilent) idle.back().sendAll(halfHead);
    }
  });
  ASSERT_TRUE(std::all_of(idle.begin(), idle.end(), [](const auto& c) { return c.ok(); }));
  // The oldest were closed, without a reply, the newest 64 are open: the
  // server holds 64 descriptors for them, the test one for each.
  EXPECT_TRUE(serveUntil(
      [&] {
        return std::all_of(idle.begin(), idle.end() - kKept, [](auto& c) { return c.ended(); });
      },
      10s));
  EXPECT_TRUE(std::none_of(idle.end() - kKept, idle.end(), [](auto& c) { return c.ended(); }));
  EXPECT_TRUE(serveUntil([&] { return openDescriptors() == before + int(kTotal + kKept); }, 10s))
      << openDescriptors() - before << " descriptors more than before, expected "
      << kTotal + kKept;
  EXPECT_TRUE(std::all_of(idle.begin(), idle.end(), [](const auto& c) { return c.received().empty(); }));

  // The page session goes on as usual; each of its connections closes one
  // more of the idle ones.
  const Reply pageReply = page();
  EXPECT_EQ(pageReply.status, 200);
  EXPECT_EQ(pageReply.body, ui::internal::pageWithToken(running.token()));
  EXPECT_EQ(running.api("/api/ping", std::nullopt).body, R"({"ok":true})");
  EXPECT_EQ(running.api("/api/status", std::nullopt).body, kIdleStatus);
  const Reply scan = running.api("/api/scan");
  EXPECT_EQ(scan.status, 200);
  EXPECT_EQ(scan.body,
            R"({"devices":[{"host":"127.0.0.5","label":"Den (Roku Express) 127.0.0.5"}]})");
  EXPECT_EQ(discovers, 1);
  EXPECT_EQ(clientsMade, 1);
  // Keep-alive requests on one connection among the idle ones.
  RawConnection session(running.port());
  serveWhile([&] {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(session.sendAll(statusRequest()));
      const auto reply = session.readReply();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->body, kIdleStatus);
    }
  });
  session.close();

  // Connections that the client drops are let go by the server.
  for (auto& c : idle) c.close();
  EXPECT_TRUE(serveUntil([&] { return openDescriptors() == before; }, 10s))
      << openDescriptors() - before << " descriptors not let go";

  // Quitting closes the listening socket too.
  EXPECT_EQ(running.api("/api/quit").body, R"({"ok":true})");
  EXPECT_TRUE(serveUntil([&] { return running.ui().finished.completed(); }, 5s));
  EXPECT_TRUE(serveUntil([&] { return openDescriptors() == before - 1; }, 5s))
      << openDescriptors() - before << " descriptors more than before";
}

platform::Task<std::vector<std::string>> hostsAfter(platform::Signal& release) {
  co_await release.wait();
  co_return std::vector<std::string>{};
}

// When all 64 connections are inside a request (64 scans that wait), a new
// connection is the one closed; those requests are all answered later.
TEST_F(InstallerUiLoad, ConnectionPastTheLimitIsClosedWhenNoneIsIdle) {
  constexpr std::size_t kKept = platform::HttpServer::kConnectionLimit;
  platform::Signal release;
  running.ui().discover = [&](platform::Duration) {
    ++discovers;
    return hostsAfter(release);
  };
  std::vector<RawConnection> scans;
  scans.reserve(kKept);
  const std::string scanRequest =
      requestText("POST", "/api/scan", running.hostHeader(), running.token(), "{}");
  serveWhile([&] {
    for (std::size_t i = 0; i < kKept; ++i) {
      scans.emplace_back(running.port());
      scans.back().sendAll(scanRequest);
    }
  });
  ASSERT_TRUE(serveUntil([&] { return discovers == int(kKept); }, 10s)) << discovers;

  RawConnection late(running.port());
  ASSERT_TRUE(late.ok());
  EXPECT_TRUE(serveUntil([&] { return late.ended(); }, 5s));
  EXPECT_EQ(late.received(), "");
  EXPECT_TRUE(std::none_of(scans.begin(), scans.end(), [](auto& c) { return c.ended(); }));

  release.complete();
  serveWhile([&] {
    for (auto& c : scans) {
      const auto reply = c.readReply();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->body, R"({"devices":[]})");
    }
  });
}

// --- What the server answers by itself.

// A HEAD request gets the head of the reply, its length included, and no
// body: the next reply on the connection follows the head directly.
TEST_F(InstallerUiLoad, HeadGetsTheHeadWithoutTheBody) {
  struct Case {
    std::string target;
    std::optional<std::string> token;
    int status;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {.target = "/api/status", .token = running.token(), .status = 200,
       .length = kIdleStatus.size()},
      {.target = "/?t=" + running.token(), .token = std::nullopt, .status = 200,
       .length = ui::internal::pageWithToken(running.token()).size()},
      {.target = "/api/status", .token = "0", .status = 403, .length = kForbidden.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RawConnection connection(running.port());
    serveWhile([&] {
      ASSERT_TRUE(connection.sendAll(requestText("HEAD", c.target, running.hostHeader(), c.token)));
      const auto head = connection.readHead();
      ASSERT_TRUE(head.has_value());
      EXPECT_EQ(head->status, c.status);
      EXPECT_EQ(head->header("content-length"), std::to_string(c.length));
      EXPECT_EQ(head->header("cache-control"), "no-store");
      ASSERT_TRUE(connection.sendAll(statusRequest()));
      const auto next = connection.readReply();
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(next->status, 200);
      EXPECT_EQ(next->body, kIdleStatus);
    });
  }
}

// A body in a transfer coding the server does not undo cannot be found: 501
// (with the four headers), the connection closed, the handler never called.
TEST_F(InstallerUiLoad, UnknownTransferCodingIsRefusedWith501) {
  struct Case {
    std::string coding;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {.coding = "gzip", .body = "xyz", .status = 501},
      {.coding = "gzip, chunked", .body = "3\r\nxyz\r\n0\r\n\r\n", .status = 501},
      {.coding = "identity", .body = "{}", .status = 501},
      {.coding = "chunked", .body = "2\r\n{}\r\n0\r\n\r\n", .status = 200},
      {.coding = "Chunked", .body = "2\r\n{}\r\n0\r\n\r\n", .status = 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coding);
    const int discoversBefore = discovers;
    RawConnection connection(running.port());
    serveWhile([&] {
      ASSERT_TRUE(connection.sendAll(
          "POST /api/scan HTTP/1.1\r\nhost: " + running.hostHeader() + "\r\nx-token: " +
          running.token() + "\r\ntransfer-encoding: " + c.coding + "\r\n\r\n" + c.body));
      const auto reply = connection.readReply();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->status, c.status);
      if (c.status == 501) {
        EXPECT_EQ(reply->header("connection"), "close");
        EXPECT_EQ(reply->header("X-Frame-Options"), "DENY");
      }
    });
    if (c.status == 501) {
      EXPECT_TRUE(serveUntil([&] { return connection.ended(); }, 5s));
    }
    EXPECT_EQ(discovers - discoversBefore, c.status == 200 ? 1 : 0);
  }
}

// "100 Continue" goes out only once the request's Host and token have passed
// and the handler reads the body; a refused request gets its refusal alone.
TEST_F(InstallerUiLoad, ContinueOnlyAfterTheChecks) {
  struct Case {
    const char* what;
    std::string host;
    std::string token;
    int status;
  };
  const std::vector<Case> cases = {
      {.what = "wrong token", .host = running.hostHeader(), .token = "0", .status = 403},
      {.what = "wrong host", .host = "example.com", .token = running.token(), .status = 403},
      {.what = "both right", .host = running.hostHeader(), .token = running.token(), .status = 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(running.port());
    serveWhile([&] {
      ASSERT_TRUE(connection.sendAll("POST /api/ping HTTP/1.1\r\nhost: " + c.host +
                                     "\r\nx-token: " + c.token +
                                     "\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\n"));
      auto first = connection.readReply();
      ASSERT_TRUE(first.has_value());
      if (c.status == 200) {
        EXPECT_EQ(first->status, 100);
        ASSERT_TRUE(connection.sendAll("{}"));
        first = connection.readReply();
        ASSERT_TRUE(first.has_value());
      }
      EXPECT_EQ(first->status, c.status);
    });
  }
}

// A request whose body breaks is answered as the request's fault (400), not
// as a Roku that cannot be reached.
TEST_F(InstallerUiLoad, BrokenRequestBodyIsTheRequestsFault) {
  struct Case {
    const char* what;
    std::string request;
    bool halfClose;
    std::string error;
  };
  const std::string head = "POST /api/check HTTP/1.1\r\nhost: " + running.hostHeader() +
                           "\r\nx-token: " + running.token() + "\r\n";
  const std::vector<Case> cases = {
      {.what = "malformed chunk",
       .request = head + "transfer-encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       .halfClose = false,
       .error = "the request body could not be read: bad chunk"},
      {.what = "body cut short",
       .request = head + "content-length: 100\r\n\r\n{\"host\":",
       .halfClose = true,
       .error = "the request body could not be read: partial message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(running.port());
    serveWhile([&] {
      ASSERT_TRUE(connection.sendAll(c.request));
      if (c.halfClose) connection.shutdownSending();
      const auto reply = connection.readReply();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->status, 400);
      EXPECT_EQ(reply->body, R"({"error":")" + c.error + R"("})");
    });
  }
  EXPECT_EQ(clientsMade, 0);
}

// A peer that sends a byte every 0.3 s after its refusal cannot hold the
// connection: the drain before the close ends within its 2 s.
TEST_F(InstallerUiLoad, SlowDrainEndsWithinItsLimit) {
  RawConnection connection(running.port());
  std::optional<std::chrono::steady_clock::duration> held;
  serveWhile([&] {
    // A refused request that announces a megabyte of body and sends none.
    ASSERT_TRUE(connection.sendAll("POST /api/ping HTTP/1.1\r\nhost: " + running.hostHeader() +
                                   "\r\nx-token: 0\r\ncontent-length: 1000000\r\n\r\n"));
    const auto reply = connection.readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 403);
    const auto replied = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - replied < 10s) {
      if (!connection.sendAll("x")) {
        held = std::chrono::steady_clock::now() - replied;
        return;
      }
      std::this_thread::sleep_for(300ms);
    }
  });
  ASSERT_TRUE(held.has_value()) << "the server still reads after 10 s";
  // 2 s, plus up to two drips before a send sees the reset, plus a margin.
  EXPECT_LT(*held, 3500ms);
  EXPECT_GT(*held, 1500ms);
}

// --- Text from the network in the replies.

TEST_F(InstallerUiLoad, DeviceTextLosesCharactersThatReorderOrHide) {
  players["127.0.0.5"] = std::make_unique<testing_support::FakePlayer>(
      "127.0.0.5", [](platform::HttpExchange& ex) -> platform::Task<void> {
        const std::string xml =
            testing_support::deviceInfoXml("Den\xE2\x80\xAEmoor\xE2\x81\xA6x\xE2\x81\xA9",
                                           "Ultra\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF");
        co_await testing_support::answer(ex, 200, xml);
      });
  discovered = {"127.0.0.5"};
  const std::string f = "\xEF\xBF\xBD";
  EXPECT_EQ(running.api("/api/scan").body, R"({"devices":[{"host":"127.0.0.5","label":"Den)" + f +
                                               "moor" + f + "x" + f + " (Ultra" + f + f + f +
                                               R"() 127.0.0.5"}]})");
}

// --- Requests that must be refused.

struct RefusedKind {
  std::string name;
  std::string text;  // the whole request
  // A refused load of the page itself gets a page a person can read.
  bool readable = false;
};

std::vector<RefusedKind> refusedKinds(const RunningUi& running) {
  const std::uint16_t port = running.port();
  const std::string p = std::to_string(port);
  const std::string other = std::to_string(port == 65535 ? port - 1 : port + 1);
  const std::string good = running.hostHeader();
  const std::string token = running.token();
  auto flip = [](char c) { return c == 'a' ? 'b' : 'a'; };
  std::string lastWrong = token;
  lastWrong.back() = flip(lastWrong.back());
  std::string firstWrong = token;
  firstWrong.front() = flip(firstWrong.front());
  std::string upper = token;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string installBody = R"({"host":"127.0.0.9","password":"secret"})";
  const std::string hostBody = R"({"host":"127.0.0.9"})";

  auto get = [](const std::string& target, std::optional<std::string> host,
                std::optional<std::string> xToken) {
    return requestText("GET", target, host, xToken);
  };
  auto post = [](const std::string& target, std::optional<std::string> host,
                 std::optional<std::string> xToken, const std::string& body) {
    return requestText("POST", target, host, xToken, body);
  };

  std::vector<RefusedKind> kinds = {
      // The page's token.
      {"page without t", get("/", good, std::nullopt), true},
      {"page with empty t", get("/?t=", good, std::nullopt), true},
      {"page with t wrong in its last digit", get("/?t=" + lastWrong, good, std::nullopt), true},
      {"page with t wrong in its first digit", get("/?t=" + firstWrong, good, std::nullopt), true},
      {"page with t one digit short", get("/?t=" + token.substr(1), good, std::nullopt), true},
      {"page with t one digit long", get("/?t=" + token + "0", good, std::nullopt), true},
      {"page with t in upper case", get("/?t=" + upper, good, std::nullopt), true},
      {"page with a wrong t before the right one", get("/?t=" + lastWrong + "&t=" + token, good,
                                                       std::nullopt), true},
      {"page with the token as x-token only", get("/", good, token), true},
      // The interface's token.
      {"status without x-token", get("/api/status", good, std::nullopt)},
      {"status with empty x-token", get("/api/status", good, "")},
      {"status with x-token wrong in its last digit", get("/api/status", good, lastWrong)},
      {"status with x-token wrong in its first digit", get("/api/status", good, firstWrong)},
      {"status with x-token one digit short", get("/api/status", good, token.substr(0, 31))},
      {"status with x-token one digit long", get("/api/status", good, token + "a")},
      {"status with x-token in upper case", get("/api/status", good, upper)},
      {"status with the token as t only", get("/api/status?t=" + token, good, std::nullopt)},
      {"unknown interface path with wrong x-token", get("/api/nope", good, lastWrong)},
      {"ping with wrong x-token", get("/api/ping", good, lastWrong)},
      {"quit with wrong x-token", post("/api/quit", good, lastWrong, "{}")},
      {"quit by GET without x-token", get("/api/quit", good, std::nullopt)},
      {"scan with wrong x-token", post("/api/scan", good, firstWrong, "{}")},
      {"check with wrong x-token", post("/api/check", good, lastWrong, hostBody)},
      {"devsettings with wrong x-token", post("/api/devsettings", good, lastWrong, hostBody)},
      {"install with wrong x-token", post("/api/install", good, lastWrong, installBody)},
      {"install with short x-token", post("/api/install", good, token.substr(0, 16), installBody)},
      // The Host check, with the right token: only it stands in the way.
      {"page without Host", get("/?t=" + token, std::nullopt, std::nullopt)},
      {"status without Host", get("/api/status", std::nullopt, token)},
      {"empty Host", get("/api/status", "", token)},
      {"localhost without port", get("/?t=" + token, "localhost", std::nullopt)},
      {"address without port", get("/api/status", "127.0.0.1", token)},
      {"another port", get("/api/status", "127.0.0.1:" + other, token)},
      {"localhost at another port", get("/?t=" + token, "localhost:" + other, std::nullopt)},
      {"port with a leading zero", get("/api/status", "127.0.0.1:0" + p, token)},
      {"upper-case localhost", get("/api/status", "LOCALHOST:" + p, token)},
      {"localhost with a trailing dot", get("/api/status", "localhost.:" + p, token)},
      {"another loopback address", get("/api/status", "127.0.0.2:" + p, token)},
      {"short loopback address", get("/api/status", "127.1:" + p, token)},
      {"numeric loopback address", get("/api/status", "2130706433:" + p, token)},
      {"IPv6 loopback", get("/api/status", "[::1]:" + p, token)},
      {"wildcard address", get("/api/status", "0.0.0.0:" + p, token)},
      {"user info before the address", get("/api/status", "user@127.0.0.1:" + p, token)},
      {"right port, another name", get("/?t=" + token, "example.com:" + p, std::nullopt)},
      {"rebound name", get("/api/status", "rebind.attacker.example:" + p, token)},
      {"rebound name ending in the address",
       get("/api/status", "127.0.0.1.attacker.example:" + p, token)},
      {"rebound name starting with localhost",
       get("/?t=" + token, "localhost.attacker.example:" + p, std::nullopt)},
      {"rebound name after the port", get("/api/status", good + ".attacker.example", token)},
      {"rebound name without port", get("/api/status", "attacker.example", token)},
      {"another name first, then the right one",
       requestText("GET", "/api/status", std::nullopt, token, {},
                   {"host: attacker.example:" + p, "host: " + good})},
      {"the right name first, then another",
       requestText("GET", "/api/status", std::nullopt, token, {},
                   {"host: " + good, "host: attacker.example:" + p})},
      {"target naming another host",
       get("http://attacker.example:" + p + "/api/status", good, token)},
      // Requests that would act, had they been served.
      {"quit from another name", post("/api/quit", "attacker.example:" + p, token, "{}")},
      {"quit without Host", get("/api/quit", std::nullopt, token)},
      {"scan from another name", post("/api/scan", "attacker.example:" + p, token, "{}")},
      {"check from another port", post("/api/check", "127.0.0.1:" + other, token, hostBody)},
      {"devsettings from another name",
       post("/api/devsettings", "attacker.example:" + p, token, hostBody)},
      {"install from another name", post("/api/install", "attacker.example:" + p, token,
                                         installBody)},
      {"install from a rebound name",
       post("/api/install", "127.0.0.1.attacker.example:" + p, token, installBody)},
  };
  return kinds;
}

struct FloodTally {
  int sent = 0;
  int answered = 0;
  int connections = 0;
  // How often each kind of request met each problem.
  std::map<std::string, int> problems;

  void note(const std::string& problem, int times = 1) { problems[problem] += times; }
};

// Sends requests number `first`, `first + step`, ... below `count`, each of
// kind (number modulo kinds), keeping the connection while the server does.
void flood(std::uint16_t port, const std::vector<RefusedKind>& kinds, int first, int step,
           int count, FloodTally& tally) {
  std::optional<RawConnection> connection;
  for (int i = first; i < count; i += step) {
    const RefusedKind& kind = kinds[std::size_t(i) % kinds.size()];
    if (!connection) {
      connection.emplace(port);
      ++tally.connections;
    }
    ++tally.sent;
    std::optional<Reply> reply;
    if (connection->ok() && connection->sendAll(kind.text)) reply = connection->readReply();
    if (!reply) {
      tally.note(kind.name + ": no reply");
      connection.reset();
      continue;
    }
    ++tally.answered;
    if (const std::string problem = refusalProblem(*reply, kind.readable); !problem.empty()) {
      tally.note(kind.name + ": " + problem);
    }
    const auto close = reply->header("connection");
    if (close && equalsIgnoringCase(*close, "close")) connection.reset();
  }
}

TEST_F(InstallerUiLoad, FloodOfRefusedRequestsServesNoneAndChangesNothing) {
  constexpr int kRequests = 10000;
  constexpr int kConnections = 8;
  // Everything a served request could reach is at hand.
  players["127.0.0.9"] = std::make_unique<testing_support::FakePlayer>(
      "127.0.0.9", [](platform::HttpExchange& ex) -> platform::Task<void> {
        const std::string xml = testing_support::deviceInfoXml("Den", "Roku");
        co_await testing_support::answer(ex, 200, xml);
      });
  discovered = {"127.0.0.9"};
  const std::vector<RefusedKind> kinds = refusedKinds(running);
  const int before = settledDescriptors();

  std::vector<FloodTally> tallies(kConnections);
  std::vector<std::thread> clients;
  std::atomic<int> done{0};
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      flood(running.port(), kinds, c, kConnections, kRequests, tallies[std::size_t(c)]);
      ++done;
    });
  }
  platform::run(testing_support::pollUntil([&] { return done.load() == kConnections; }));
  for (auto& t : clients) t.join();

  FloodTally total;
  for (const auto& t : tallies) {
    total.sent += t.sent;
    total.answered += t.answered;
    total.connections += t.connections;
    for (const auto& [problem, times] : t.problems) total.note(problem, times);
  }
  EXPECT_EQ(total.sent, kRequests);
  EXPECT_EQ(total.answered, kRequests);
  EXPECT_TRUE(total.problems.empty()) << ::testing::PrintToString(total.problems);
  // Refused requests without a body leave the connection open for the next.
  EXPECT_LT(total.connections, kRequests / 2);

  // Nothing was acted on.
  EXPECT_EQ(discovers, 0);
  EXPECT_EQ(clientsMade, 0);
  EXPECT_EQ(packagesFetched, 0);
  EXPECT_FALSE(running.ui().finished.completed());
  // The server still answers, as before.
  EXPECT_EQ(running.api("/api/status", std::nullopt).body, kIdleStatus);
  EXPECT_EQ(page().status, 200);
  EXPECT_EQ(running.api("/api/ping", std::nullopt).body, R"({"ok":true})");
  // Every connection the server took has been let go.
  EXPECT_TRUE(serveUntil([&] { return openDescriptors() == before; }, 10s))
      << openDescriptors() - before << " descriptors more than before";
}

// --- Accepts that fail.

TEST_F(InstallerUiLoad, AcceptFailingForWantOfDescriptorsDoesNotEndTheServer) {
  constexpr std::size_t kWaiting = 20;
  const int before = settledDescriptors();

  // A connection the server has already taken.
  RawConnection early(running.port());
  serveWhile([&] {
    ASSERT_TRUE(early.sendAll(statusRequest()));
    const auto reply = early.readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, kIdleStatus);
  });

  // Connections that the system completes while the loop does not run: they
  // wait, with their requests, to be accepted.
  std::vector<RawConnection> waiting;
  for (std::size_t i = 0; i < kWaiting; ++i) {
    waiting.emplace_back(running.port());
    ASSERT_TRUE(waiting.back().ok());
    ASSERT_TRUE(waiting.back().sendAll(statusRequest()));
  }

  {
    DescriptorLimit limit;
    DescriptorFill fill;
    ASSERT_TRUE(limit.lowerTo(rlim_t(highestDescriptor()) + 16));
    ASSERT_EQ(fill.fill(), EMFILE);

    // The server tries to accept, fails, and keeps trying for a while.
    ASSERT_TRUE(early.sendAll(statusRequest()));
    rusage usageBefore{};
    ::getrusage(RUSAGE_SELF, &usageBefore);
    const auto start = std::chrono::steady_clock::now();
    platform::run(platform::sleep(500ms));
    const auto wall = std::chrono::steady_clock::now() - start;
    rusage usageAfter{};
    ::getrusage(RUSAGE_SELF, &usageAfter);
    auto micros = [](const timeval& t) {
      return std::chrono::microseconds(t.tv_sec * 1000000 + t.tv_usec);
    };
    const auto cpu = micros(usageAfter.ru_utime) - micros(usageBefore.ru_utime) +
                     micros(usageAfter.ru_stime) - micros(usageBefore.ru_stime);
    // It waits between attempts instead of retrying at once.
    EXPECT_LT(cpu, wall / 2) << "the loop used " << cpu.count() << " us of CPU";

    // None of the waiting connections was taken.
    EXPECT_TRUE(std::none_of(waiting.begin(), waiting.end(),
                             [](const auto& c) { return c.anythingArrived(); }));
    // The connection it already had is still served.
    ASSERT_TRUE(early.anythingArrived());
    const auto reply = early.readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, kIdleStatus);
  }

  // With descriptors back, the waiting connections are taken and answered,
  // and new ones too.
  serveWhile([&] {
    for (auto& c : waiting) {
      const auto reply = c.readReply();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->body, kIdleStatus);
    }
    for (int i = 0; i < 5; ++i) {
      RawConnection fresh(running.port());
      ASSERT_TRUE(fresh.sendAll(statusRequest()));
      const auto reply = fresh.readReply();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->body, kIdleStatus);
    }
  });
  EXPECT_EQ(page().status, 200);
  EXPECT_EQ(running.api("/api/ping", std::nullopt).body, R"({"ok":true})");

  early.close();
  for (auto& c : waiting) c.close();
  EXPECT_TRUE(serveUntil([&] { return openDescriptors() == before; }, 10s))
      << openDescriptors() - before << " descriptors more than before";
}

}  // namespace
}  // namespace ui
