// An in-memory HttpExchange for the fuzz targets: a request whose body comes
// in given chunks, and a response that is only recorded.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_server.h"

namespace fuzz {

// The public fields are the target's side of the exchange: it fills requestHeaders before handing
// the object over and reads the recorded response afterwards. None of the coroutines awaits
// anything.
class FakeExchange final : public platform::HttpExchange {
 public:
  FakeExchange(std::string method, std::string target, std::vector<std::string> chunks)
      : method_(std::move(method)), target_(std::move(target)), chunks_(std::move(chunks)) {}

  std::vector<std::pair<std::string, std::string>> requestHeaders;
  // Index of the next chunk to hand out, shared by readChunk and readAll; it also shows how much
  // of the body was consumed.
  std::size_t chunksRead = 0;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  // Empty optional until something is sent; an empty string counts as a sent response.
  std::optional<std::string> responseBody;

  const std::string& method() const override { return method_; }
  const std::string& target() const override { return target_; }
  // For "/a?b=1" this is "/a"; without a "?" it is the whole target.
  std::string path() const override { return target_.substr(0, target_.find('?')); }
  std::optional<std::string> query(std::string_view) const override { return std::nullopt; }
  // Names are compared with their case, so requestHeaders must spell them as the caller asks for
  // them. The first match wins.
  std::optional<std::string> header(std::string_view name) const override {
    for (const auto& [n, v] : requestHeaders) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> headers() const override {
    return requestHeaders;
  }
  // No announced length: the body is the chunks it was given.
  std::optional<std::uint64_t> announcedLength() const override { return std::nullopt; }
  // The end of the body is nullopt; an empty chunk is still handed out as a chunk.
  platform::Task<std::optional<platform::Bytes>> readChunk() override {
    if (chunksRead == chunks_.size()) co_return std::nullopt;
    co_return chunks_[chunksRead++];
  }
  // Takes up where readChunk stopped, so a second call gives an empty body.
  platform::Task<platform::Bytes> readAll() override {
    platform::Bytes out;
    while (chunksRead < chunks_.size()) out += chunks_[chunksRead++];
    co_return out;
  }
  std::string remoteAddress() const override { return "127.0.0.1"; }
  void setStatus(int s) override { status = s; }
  // Appends without replacing: a name set twice is recorded twice, in order.
  void setHeader(std::string_view name, std::string_view value) override {
    responseHeaders.emplace_back(name, value);
  }
  platform::Task<void> send(platform::Bytes body) override {
    responseBody = std::move(body);
    co_return;
  }
  // Copies the viewed bytes, so the record does not depend on the caller's buffer.
  platform::Task<void> sendRaw(std::string_view bytes) override {
    responseBody = std::string(bytes);
    co_return;
  }
  // Drops the recorded body but leaves an empty one, so sent() is true afterwards.
  void reset() override { responseBody = std::string(); }
  bool sent() const override { return responseBody.has_value(); }

 private:
  std::string method_;
  std::string target_;
  std::vector<std::string> chunks_;
};

}  // namespace fuzz
