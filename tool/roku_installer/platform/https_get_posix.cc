#include "platform/https_get.h"

#include <utility>

#include "platform/http_client.h"

// The HTTP client's own TLS (OpenSSL), refusing any redirection that is not
// https.

namespace platform {

struct HttpsReply::State {
  HttpResponse response;
};

HttpsReply::HttpsReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
HttpsReply::HttpsReply(HttpsReply&&) noexcept = default;
HttpsReply& HttpsReply::operator=(HttpsReply&&) noexcept = default;
HttpsReply::~HttpsReply() = default;

int HttpsReply::status() const { return state_->response.status(); }

std::optional<std::string> HttpsReply::header(std::string_view name) const {
  return state_->response.header(name);
}

Task<std::optional<Bytes>> HttpsReply::readChunk() { return state_->response.readChunk(); }

Task<HttpsReply> httpsGet(HttpClient& client, std::string url, std::string userAgent,
                          Duration replyLimit) {
  auto request = co_await client.open("GET", url);
  request.setHeader("user-agent", userAgent);
  request.requireHttps();
  auto response = co_await request.send({}, replyLimit);
  auto state = std::make_shared<HttpsReply::State>(HttpsReply::State{std::move(response)});
  co_return HttpsReply(std::move(state));
}

}  // namespace platform
