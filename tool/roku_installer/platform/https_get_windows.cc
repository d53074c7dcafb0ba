#include "platform/https_get.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cwctype>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "platform/body_pace.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/utf16_windows.h"

// WinHTTP (see https_get.h). Redirections are followed here rather than by
// WinHTTP, so that each address is checked to be https.

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 5;
constexpr std::size_t kChunk = std::size_t{1} << 20;

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset(HINTERNET next = nullptr) {
    if (h != nullptr) WinHttpCloseHandle(h);
    h = next;
  }
};

// WinHTTP's failures in the words the Linux build uses where there is one.
[[noreturn]] void fail(DWORD error, const std::string& host) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      throw SocketError("cannot find host " + host);
    case ERROR_WINHTTP_CANNOT_CONNECT:
      throw SocketError("connection refused");
    case ERROR_WINHTTP_TIMEOUT:
      throw TimeoutError("no answer in time");
    case ERROR_WINHTTP_CONNECTION_ERROR:
      throw SocketError("connection lost");
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      throw TlsError("certificate refused: unable to get local issuer certificate");
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      throw TlsError("certificate refused: hostname mismatch");
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      throw TlsError("certificate refused: certificate has expired or is not yet valid");
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      throw TlsError("certificate refused: certificate revoked");
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      throw TlsError("certificate refused: its revocation could not be checked");
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      throw TlsError("certificate refused: invalid certificate");
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      throw TlsError("TLS failure: handshake failed");
    default:
      throw SocketError("network error " + std::to_string(error));
  }
}

// The error that names the first of the certificate's faults (status
// callback flags), in the order a person would fix them.
DWORD certificateError(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return ERROR_WINHTTP_SECURE_CERT_REVOKED;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return ERROR_WINHTTP_SECURE_INVALID_CA;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
    return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
    return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) {
    return ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE;
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return ERROR_WINHTTP_SECURE_INVALID_CERT;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) {
    return ERROR_WINHTTP_SECURE_CERT_REV_FAILED;
  }
  return ERROR_WINHTTP_SECURE_FAILURE;
}

DWORD milliseconds(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<DWORD>(std::clamp<long long>(ms, 1, 0x7FFFFFFF));
}

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

}  // namespace

struct HttpsReply::State {
  Handle session;
  Handle connection;
  Handle request;
  std::string host;
  // Set when the head has come: each read of the body waits what it allows.
  std::optional<BodyPace> pace;
  int status = 0;
  std::wstring rawHeaders;  // "Name: value\r\n" lines, the status line first
  bool ended = false;
  // WINHTTP_CALLBACK_STATUS_FLAG_* of the certificate the last exchange
  // refused; written by WinHTTP's status callback on the calling thread.
  DWORD certificateFlags = 0;
};

namespace {

using State = HttpsReply::State;

// WinHTTP reports why it refused a certificate only through the status
// callback; the flags are kept for the failure that follows.
void CALLBACK onSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                              DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr &&
      length >= sizeof(DWORD)) {
    *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);
  }
}

// A certificate whose revocation could not be checked (no revocation server
// named, or none reachable): on its own, not a reason to refuse it.
struct RevocationUnknown {};

// Sends the GET to `url` on the session and reads the reply's head; gives
// the status. With `checkRevocation`, a revoked certificate is refused; one
// whose revocation cannot be checked, and that is otherwise sound, throws
// RevocationUnknown.
int exchange(State& state, const boost::urls::url_view& url, Duration connectLimit,
             Clock::time_point deadline, bool checkRevocation) {
  state.host = std::string(url.host_address());
  const auto port = static_cast<INTERNET_PORT>(url.has_port() ? url.port_number() : 443);
  state.request.reset();
  state.connection.reset(
      WinHttpConnect(state.session.h, utf16::fromUtf8(state.host).c_str(), port, 0));
  if (state.connection.h == nullptr) fail(GetLastError(), state.host);
  std::string target = std::string(url.encoded_path());
  if (target.empty()) target = "/";
  if (url.has_query()) target += "?" + std::string(url.encoded_query());
  state.request.reset(WinHttpOpenRequest(state.connection.h, L"GET",
                                         utf16::fromUtf8(target).c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE));
  if (state.request.h == nullptr) fail(GetLastError(), state.host);
  // Redirections are followed by the caller, which checks each address.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(state.request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  if (checkRevocation) {
    DWORD revocation = WINHTTP_ENABLE_SSL_REVOCATION;
    WinHttpSetOption(state.request.h, WINHTTP_OPTION_ENABLE_FEATURE, &revocation,
                     sizeof revocation);
  }
  state.certificateFlags = 0;
  auto context = reinterpret_cast<DWORD_PTR>(&state.certificateFlags);
  WinHttpSetOption(state.request.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  WinHttpSetStatusCallback(state.request.h, onSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                           0);
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) throw TimeoutError("no answer in time");
  // Sending makes the connection, shakes hands and writes the request: all
  // of it within the connection limit, whichever of WinHTTP's time-outs it
  // counts the handshake against. The wait for the head then has what is
  // left of the reply's limit.
  const DWORD connectMs = milliseconds(
      std::min(left, std::chrono::duration_cast<Clock::duration>(connectLimit)));
  WinHttpSetTimeouts(state.request.h, static_cast<int>(connectMs), static_cast<int>(connectMs),
                     static_cast<int>(connectMs), static_cast<int>(connectMs));
  // Some WinHTTP forms (wine's) wait for the handshake's answer with the
  // response's time-out, which WinHttpSetTimeouts leaves unbounded: a host
  // that takes the connection and never starts TLS would hold the download
  // for ever.
  DWORD handshakeMs = connectMs;
  WinHttpSetOption(state.request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &handshakeMs,
                   sizeof handshakeMs);
  const auto sending = Clock::now();
  bool sent = WinHttpSendRequest(state.request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                 WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE;
  // A handshake cut off by its time-out is no failure of TLS, whatever the
  // error says (wine's WinHTTP calls it a secure failure); nor is it a
  // revocation check to try again without.
  const auto handshakeLimit = std::chrono::milliseconds(connectMs) - std::chrono::milliseconds(100);
  if (!sent && Clock::now() - sending >= handshakeLimit) {
    throw TimeoutError("no answer in time");
  }
  if (sent) {
    left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) throw TimeoutError("no answer in time");
    DWORD replyMs = milliseconds(left);
    WinHttpSetOption(state.request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &replyMs, sizeof replyMs);
    WinHttpSetOption(state.request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &replyMs,
                     sizeof replyMs);
  }
  if (!sent || !WinHttpReceiveResponse(state.request.h, nullptr)) {
    const DWORD error = GetLastError();
    const DWORD flags = state.certificateFlags;
    // Windows names the certificate's faults; wine gives none, and then a
    // TLS failure may be the revocation check alone: the second try, without
    // it, tells.
    const bool onlyRevocation =
        flags == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED ||
        (flags == 0 && (error == ERROR_WINHTTP_SECURE_CERT_REV_FAILED ||
                        error == ERROR_WINHTTP_SECURE_FAILURE ||
                        error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR));
    if (checkRevocation && onlyRevocation) throw RevocationUnknown{};
    fail(flags != 0 ? certificateError(flags) : error, state.host);
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(state.request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    fail(GetLastError(), state.host);
  }
  size = 0;
  WinHttpQueryHeaders(state.request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                      WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  state.rawHeaders.assign(size / sizeof(wchar_t), L'\0');
  if (size > 0 &&
      WinHttpQueryHeaders(state.request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                          WINHTTP_HEADER_NAME_BY_INDEX, state.rawHeaders.data(), &size,
                          WINHTTP_NO_HEADER_INDEX)) {
    state.rawHeaders.resize(size / sizeof(wchar_t));
  } else {
    state.rawHeaders.clear();
  }
  return static_cast<int>(status);
}

std::optional<std::wstring> headerOf(const std::wstring& raw, std::wstring_view name) {
  const std::wstring wanted = lower(std::wstring(name));
  std::optional<std::wstring> found;
  std::size_t at = raw.find(L"\r\n");  // past the status line
  while (at != std::wstring::npos && at + 2 < raw.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = raw.find(L"\r\n", start);
    const std::wstring line = raw.substr(start, end == std::wstring::npos ? end : end - start);
    const std::size_t colon = line.find(L':');
    if (colon != std::wstring::npos && lower(line.substr(0, colon)) == wanted) {
      std::wstring value = line.substr(colon + 1);
      const auto first = value.find_first_not_of(L" \t");
      const auto last = value.find_last_not_of(L" \t");
      found = first == std::wstring::npos ? L"" : value.substr(first, last - first + 1);
      break;
    }
    at = end;
  }
  return found;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::shared_ptr<State> get(const std::string& url, const std::string& userAgent,
                           const HttpsLimits& limits) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limits.reply);
  auto state = std::make_shared<State>();
  const std::wstring agent = utf16::fromUtf8(userAgent);
  // The user's proxy settings, as the system resolves them (automatic
  // configuration included); older systems take the machine's settings.
  state->session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (state->session.h == nullptr) {
    state->session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (state->session.h == nullptr) fail(GetLastError(), "");
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::https) {
    throw TlsError("it is an unencrypted address");
  }
  boost::urls::url current(*parsed);
  for (int redirects = 0;; ++redirects) {
    try {
      state->status = exchange(*state, current, limits.connect, deadline, true);
    } catch (const RevocationUnknown&) {
      // As browsers do: a certificate is refused when it is known to be
      // revoked, not when the answer cannot be had (a revocation server
      // blocked by a proxy or a captive network, or none named).
      state->status = exchange(*state, current, limits.connect, deadline, false);
    }
    const auto location = headerOf(state->rawHeaders, L"location");
    if (!isRedirect(state->status) || !location) {
      state->pace.emplace(
          PaceLimits{.idle = limits.idle, .grace = limits.grace, .minRate = limits.minRate},
          Clock::now());
      return state;
    }
    if (redirects >= kMaxRedirects) throw HttpProtocolError("too many redirections");
    const std::string text = utf16::toUtf8(*location);
    boost::urls::url next;
    auto ref = boost::urls::parse_uri_reference(text);
    if (!ref || !boost::urls::resolve(current, *ref, next)) {
      throw HttpProtocolError("bad redirection to " + text);
    }
    next.remove_fragment();
    if (next.scheme_id() != boost::urls::scheme::https) {
      throw TlsError("it redirected to an unencrypted address");
    }
    current = next;
  }
}

std::optional<Bytes> readSome(State& state) {
  if (state.ended) return std::nullopt;
  Bytes out;
  while (out.size() < kChunk) {
    // Between reads: the rate floor and the idle limit give the next wait.
    const auto wait = state.pace->nextWait(Clock::now());
    if (wait == Clock::duration::zero()) throw TimeoutError("no answer in time");
    DWORD waitMs = milliseconds(wait);
    WinHttpSetOption(state.request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &waitMs, sizeof waitMs);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(state.request.h, &available)) {
      const DWORD error = GetLastError();
      if (error == ERROR_WINHTTP_TIMEOUT) throw TimeoutError("no answer in time");
      throw HttpProtocolError("the connection closed before the reply was complete");
    }
    if (available == 0) {
      state.ended = true;
      break;
    }
    const std::size_t want = std::min<std::size_t>(available, kChunk - out.size());
    const std::size_t at = out.size();
    out.resize(at + want);
    DWORD read = 0;
    if (!WinHttpReadData(state.request.h, out.data() + at, static_cast<DWORD>(want), &read)) {
      throw HttpProtocolError("the connection closed before the reply was complete");
    }
    out.resize(at + read);
    state.pace->received(read);
    if (read == 0) {
      state.ended = true;
      break;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

HttpsReply::HttpsReply(std::shared_ptr<State> state)
    : state_(std::move(state)) {}
HttpsReply::HttpsReply(HttpsReply&&) noexcept = default;
HttpsReply& HttpsReply::operator=(HttpsReply&&) noexcept = default;
HttpsReply::~HttpsReply() = default;

int HttpsReply::status() const { return state_->status; }

std::optional<std::string> HttpsReply::header(std::string_view name) const {
  const auto value = headerOf(state_->rawHeaders, utf16::fromUtf8(name));
  if (!value) return std::nullopt;
  return utf16::toUtf8(*value);
}

// WinHTTP's calls block; each step runs on a thread of its own, one at a
// time for a response, and the state is the thread's alone until it is done.
Task<std::optional<Bytes>> HttpsReply::readChunk() {
  auto task = runOffLoop<std::optional<Bytes>>([state = state_] { return readSome(*state); });
  // Awaited by name: see platform/task.h.
  co_return co_await std::move(task);
}

Task<HttpsReply> httpsGet(HttpClient&, std::string url, std::string userAgent,
                          HttpsLimits limits) {
  auto task = runOffLoop<std::shared_ptr<State>>(
      [&] { return get(url, userAgent, limits); });
  // Awaited by name: see platform/task.h.
  co_return HttpsReply(co_await std::move(task));
}

}  // namespace platform
