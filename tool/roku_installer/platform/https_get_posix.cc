/*
 * Downloads a file over https as a thin layer on HttpClient. httpsGet() opens the request, waits
 * for the head and puts the response and a BodyPace into one shared State. Each readChunk() then
 * asks that pace how long it may wait, and reports back what arrived.
 */
#include "platform/https_get.h"

#include <utility>

#include "platform/body_pace.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/proxy_choice.h"

// The HTTP client's own TLS (OpenSSL), refusing any redirection that is not
// https, through the proxy that the environment names.

namespace platform {

struct HttpsReply::State {
  HttpResponse response;
  BodyPace pace;
};

HttpsReply::HttpsReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
HttpsReply::HttpsReply(HttpsReply&&) noexcept = default;
HttpsReply& HttpsReply::operator=(HttpsReply&&) noexcept = default;
HttpsReply::~HttpsReply() = default;

int HttpsReply::status() const { return state_->response.status(); }

std::optional<std::string> HttpsReply::header(std::string_view name) const {
  return state_->response.header(name);
}

Task<std::optional<Bytes>> HttpsReply::readChunk() {
  State& state = *state_;
  const auto wait = state.pace.nextWait(BodyPace::Clock::now());
  // Zero means the pace allows no more time, so the read fails here without being started.
  if (wait == BodyPace::Clock::duration::zero()) throw TimeoutError("no answer in time");
  auto chunk =
      co_await state.response.readChunk(std::chrono::duration_cast<Duration>(wait));
  if (chunk) state.pace.received(chunk->size());
  co_return chunk;
}

Task<HttpsReply> httpsGet(HttpClient& client, std::string url, std::string userAgent,
                          HttpsLimits limits) {
  // The proxy settings are read here, for the download alone.
  const ProxyVariables proxies = proxyVariables();
  // open() gets no general time-out, only the connection limit; the wait for the head is bounded
  // in send().
  auto request =
      co_await client.open("GET", url, std::nullopt, {.connect = limits.connect}, proxies);
  request.setHeader("user-agent", userAgent);
  request.requireHttps();
  auto response = co_await request.send({}, limits.reply);
  // The pace starts counting only now, so the time spent connecting and waiting for the head does
  // not weigh on the body's average rate.
  auto state = std::make_shared<HttpsReply::State>(HttpsReply::State{
      std::move(response),
      BodyPace({.idle = limits.idle, .grace = limits.grace, .minRate = limits.minRate},
               BodyPace::Clock::now())});
  co_return HttpsReply(std::move(state));
}

}  // namespace platform
